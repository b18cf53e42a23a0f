// SPDX-License-Identifier: MIT
#include "controls/citems.h"

#include "controls/input_sink.h"
#include "shell/gapp.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>

namespace controls {

// Writes a list's row count into a label as localised text. Event_Open emits Open and calls
// Update, which passes the count to itemsText; nothing here watches the model, so later row
// changes need another Update.
QString itemsText(int n, const std::function<QString(const QString &)> &localize)
{
    if (n == 0)
        return localize(QStringLiteral("No items"));
    QString text = localize(n == 1 ? QStringLiteral("^0 item") : QStringLiteral("^0 items"));
    // Only the first placeholder takes the number.
    const qsizetype at = text.indexOf(QLatin1String("^0"));
    // A translation without the placeholder is shown unchanged.
    if (at >= 0)
        text.replace(at, 2, QString::number(n));
    return text;
}

cItems::cItems(QWidget *parent) : QLabel(parent) {}

void cItems::Event_Open()
{
    if (m_opened)
        return;
    // Set before Open is emitted, so a slot that calls Event_Open again returns at once.
    m_opened = true;
    emit Open();
    Update();
}

void cItems::Update()
{
    if (!Owner || !Owner->model())
        return;
    // Counts only the rows directly under the view's root, not nested ones.
    setText(itemsText(Owner->model()->rowCount(Owner->rootIndex()),
                      [](const QString &key) { return shell::gAppLocalizeGet(key, QStringLiteral("localizable")); }));
}

void cItems::showEvent(QShowEvent *event)
{
    Event_Open();
    QLabel::showEvent(event);
}

bool cItems::event(QEvent *event)
{
    if (swallowInput(event))
        return true;
    return QLabel::event(event);
}

} // namespace controls
