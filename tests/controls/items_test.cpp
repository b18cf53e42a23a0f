// SPDX-License-Identifier: MIT
// The item counter: its texts through the localisation table, the first
// "^0" only, and an Owner that is missing or gone.
#include "controls/citems.h"
#include "shell/gapp.h"
#include "tests/controls/flat_pictures.h"

#include <QHash>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>

using controls::cItems;

namespace {

struct TextCase {
    int rows;
    QHash<QString, QString> table; // translations; a missing key stays itself
    QString shown;
};

TEST(ItemsText, ByCountThroughTheTable)
{
    // A count of 0 looks up "No items", 1 looks up "^0 item", and 2, 3, 7 and 12 look up "^0
    // items". In "^^00" the first "^0" starts at the second character, so 3 gives "^", "3", "0".
    const TextCase cases[] = {
        {0, {}, "No items"},
        {1, {}, "1 item"},
        {12, {}, "12 items"},
        {2, {}, "2 items"},
        {0, {{"No items", "Keine"}}, "Keine"},
        {1, {{"^0 item", "^0 Eintrag"}}, "1 Eintrag"},
        {7, {{"^0 items", "^0 of ^0"}}, "7 of ^0"},
        {7, {{"^0 items", "several"}}, "several"},
        {3, {{"^0 items", "^^00"}}, "^30"},
        {1, {{"^0 item", ""}}, ""},
    };
    for (const TextCase &c : cases) {
        const auto localize = [&c](const QString &key) { return c.table.value(key, key); };
        EXPECT_EQ(controls::itemsText(c.rows, localize), c.shown) << c.rows;
    }
}

class ItemsTest : public testsupport::FlatPictureTest {
protected:
    void SetUp() override
    {
        FlatPictureTest::SetUp();
        shell::gAppLocalizeReset();
        model = std::make_unique<QStandardItemModel>(0, 2);
        list = std::make_unique<QTableView>();
        list->setModel(model.get());
        label = std::make_unique<cItems>();
        // An update from a live list would replace "^0", so finding this text unchanged later
        // shows that nothing was written.
        label->setText("^0 items");
    }
    void TearDown() override { shell::gAppLocalizeReset(); }

    void rows(int n) { model->setRowCount(n); }
    void table(const QByteArray &text)
    {
        // The file has to be in place before the reset, so that the next lookup reads the new
        // table.
        testsupport::writeFile(resources + "/Base.lproj/localizable.strings", text);
        shell::gAppLocalizeReset();
    }

    // Members are destroyed in reverse order: the label before the list it may point to, and the
    // list before its model.
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QTableView> list;
    std::unique_ptr<cItems> label;
};

TEST_F(ItemsTest, OpenRaisesOpenBeforeTheFirstUpdate)
{
    // Owner is set inside the Open handler, so Event_Open must emit Open before it updates; the
    // other way round the label would still read "^0 items".
    QObject::connect(label.get(), &cItems::Open, label.get(), [this] { label->Owner = list.get(); });
    label->Event_Open();
    EXPECT_EQ(label->text(), "No items");
}

TEST_F(ItemsTest, UpdateFollowsTheListOnlyWhenAsked)
{
    table("\"^0 items\" = \"^0 Zeilen (^0)\";\n\"^0 item\" = \"eine Zeile\";\n");
    label->Owner = list.get();
    rows(12);
    label->Update();
    EXPECT_EQ(label->text(), "12 Zeilen (^0)");
    rows(1);
    EXPECT_EQ(label->text(), "12 Zeilen (^0)");
    label->Update();
    EXPECT_EQ(label->text(), "eine Zeile");
}

TEST_F(ItemsTest, WithoutOwnerUpdateLeavesTheText)
{
    label->Event_Open();
    EXPECT_EQ(label->text(), "^0 items");
    label->Owner = list.get();
    // Owner was set to the list deleted here, so Update has to notice the deletion and not follow
    // the old address.
    list.reset();
    label->Update();
    EXPECT_EQ(label->text(), "^0 items");

    // A view that was never given a model has no rows to count, so the text must stay here too.
    auto bare = std::make_unique<QTableView>();
    label->Owner = bare.get();
    label->Update();
    EXPECT_EQ(label->text(), "^0 items");
}

TEST_F(ItemsTest, ShowOpensTheLabelOnce)
{
    int opens = 0;
    QObject::connect(label.get(), &cItems::Open, label.get(), [&] {
        ++opens;
        label->Owner = list.get();
    });
    rows(3);
    label->show();
    label->hide();
    label->show();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(label->text(), "3 items");
}

} // namespace
