// SPDX-License-Identifier: MIT
// A label that shows how many rows a list holds, in localised words.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractItemView;

namespace controls {

// The counter's text for n rows: "No items" for 0, "^0 item" for 1 and
// "^0 items" for more, each through `localize`, with the first "^0" of the
// translation replaced by n in decimal.
QString itemsText(int n, const std::function<QString(const QString &)> &localize);

class cItems : public QLabel {
    Q_OBJECT
public:
    explicit cItems(QWidget *parent = nullptr);

    // Raises Open (where the window sets Owner), then runs Update. Runs once;
    // the first show runs it when the window has not.
    void Event_Open();
    // Rewrites the text from the row count of Owner, through the
    // "localizable" table. Does nothing while there is no Owner or model.
    void Update();

    QPointer<QAbstractItemView> Owner;

signals:
    void Open();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_opened = false;
};

} // namespace controls
