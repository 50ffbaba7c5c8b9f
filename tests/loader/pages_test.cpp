/*
 * Checks the loader's tab pages in two ways. The first test shows the form in this process, turns
 * to each page of the table and holds its controls, found by object name, against the page's
 * bounds, one picture of the window and their neighbours. The second runs the built program with
 * --grab and reads back the pictures it leaves. Both expect 211 by 357 pixels, so a resized form
 * has to be changed in both.
 */
#include "tests/loader/loader_fixture.h"

#include "loader/page_grab.h"

#include <QImage>
#include <QSet>
#include <QTabWidget>
#include <cstdlib>

namespace {

// The controls of each page, by object name.
const std::vector<std::pair<const char*, std::vector<const char*>>> kPageControls = {
    {"TabSheet1",
     {"GroupBox2", "ComboBox1", "Button22", "GroupBox3", "ComboBox2", "CheckBox7", "Edit1", "Label1",
      "Edit2", "CheckBox8", "GroupBox1", "ComboBox3", "CheckBox3", "CheckBox1", "CheckBox2",
      "CheckBox9", "Button1", "Button2", "Button3", "ExitButton"}},
    {"TabSheet2",
     {"GroupBox4", "CheckBox4", "Button8", "GroupBox5", "Button9", "CheckBox10", "Button11",
      "Button5", "CheckBox6", "Button10", "GroupBox10", "StaticText2", "StaticText3", "Button16",
      "Button21", "Button17", "Button24"}},
    {"TabSheet4",
     {"GroupBox7", "ComboBox4", "Button4", "GroupBox8", "Button14", "GroupBox9", "Button15",
      "GroupBox11", "Button221", "Button23", "GroupBox6", "Button12", "Button13", "CheckBox5",
      "files", "Button20"}},
    {"TabSheet3", {"Bevel1", "StaticText1", "Memo1", "Button25", "Button6", "Button7", "Button18"}},
};

// A rectangle of one flat colour counts as nothing drawn. QRect's bottom() and right() are the
// last row and column inside it, hence the <= in both loops.
bool HasDetail(const QImage& image, const QRect& rect) {
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) colours.insert(image.pixel(x, y));
    return colours.size() > 1;
}

// Page and control are both mapped to the form, so their rectangles compare directly and also
// index the form's picture.
QRect RectIn(const QWidget* ancestor, const QWidget* widget) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST_F(LoaderTest, EveryPageShowsItsControlsInsideIt) {
    auto form = Start();
    form->show();
    ASSERT_EQ(form->size(), QSize(211, 357));
    ASSERT_EQ(form->PageControl1->count(), 4);
    for (const auto& [pageName, controls] : kPageControls) {
        SCOPED_TRACE(pageName);
        auto* page = form->findChild<QWidget*>(pageName);
        ASSERT_NE(page, nullptr);
        // Must come before the grab, which would otherwise picture the page shown before.
        form->PageControl1->setCurrentWidget(page);
        QImage image = form->grab().toImage();
        QRect pageRect = RectIn(form.get(), page);
        for (const char* name : controls) {
            auto* control = page->findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name;
            if (std::string(name) == "files") {
                EXPECT_FALSE(control->isVisibleTo(page));  // the hidden work list
                continue;
            }
            EXPECT_TRUE(control->isVisibleTo(page)) << name;
            QRect rect = RectIn(form.get(), control);
            EXPECT_TRUE(pageRect.contains(rect)) << name;
            // geometry() is in the parent's coordinates; this catches a control that fits the page
            // but sticks out of its group box.
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry())) << name;
            EXPECT_TRUE(HasDetail(image, rect)) << name;
            // Controls beside each other never overlap (the title lies on its frame).
            for (QWidget* sibling : control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (sibling == control || !sibling->isVisibleTo(page) || sibling->objectName().startsWith("qt_"))
                    continue;
                // Each control takes its turn as the outer one, so the pair is excused in both
                // orders.
                if (std::string(name) == "StaticText1" && sibling->objectName() == "Bevel1") continue;
                if (std::string(name) == "Bevel1" && sibling->objectName() == "StaticText1") continue;
                // Touching edges pass: a control 10 wide at x 0 ends at column 9 and does not
                // intersect one starting at 10.
                EXPECT_FALSE(control->geometry().intersects(sibling->geometry()))
                    << name << " and " << sibling->objectName().toStdString();
            }
        }
    }
}

TEST_F(LoaderTest, GrabWritesOnePicturePerPageAndChangesNoSetting) {
    std::string pages = temp / "pages out";
    // The single quotes keep the blank in "pages out" within one shell argument.
    std::string command = "QT_QPA_PLATFORM=offscreen '" VESTREL_BINARY_DIR "/bin/loader' --grab '" +
                          pages + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const PageGrab& grab : kPageGrabs) {
        QImage image(QString::fromStdString(pages + "/" + grab.file));
        EXPECT_EQ(image.size(), QSize(211, 357)) << grab.file;
    }
    EXPECT_EQ(ListTree(windows), "");
    // With no folder after --grab the program must exit with 2, which WEXITSTATUS takes out of the
    // wait status.
    std::string bad = "QT_QPA_PLATFORM=offscreen '" VESTREL_BINARY_DIR "/bin/loader' --grab 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
}

}  // namespace
