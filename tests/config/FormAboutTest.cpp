// The About form: its layout, its link labels opening the address in their own hint
// (unattended runs report the opening on stderr), and opening and closing it again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <set>

#include "config/FormAbout.h"
#include "platform/Dialogs.h"
#include "support/TestSupport.h"

namespace {

class AboutForm : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureApplication();
        // Unattended, a clicked link is reported on stderr, which is what the link test reads.
        // Failing here keeps the test body from running and clicking links in any other mode.
        ASSERT_TRUE(IsUnattended());
    }
    // Shows the form modally; Act runs inside the modal loop and must end it.
    int ExecWith(TFrmAbout& form, std::function<void()> Act)
    {
        // Tells a run in which Act was carried out from one in which exec returned by itself.
        bool ran = false;
        // Queued before exec, so it fires once the modal loop is running. If the form does not
        // appear, the failure is recorded and Act still runs, since nothing else would end the
        // loop.
        QTimer::singleShot(0, &form, [&] {
            if (!QTest::qWaitForWindowExposed(&form))
                ADD_FAILURE() << "About form not shown";
            ran = true;
            Act();
        });
        const int result = form.exec();
        EXPECT_TRUE(ran);
        return result;
    }
};

// What one left click on the widget writes to stderr.
std::string ClickOutput(QWidget* widget)
{
    testing::internal::CaptureStderr();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Lets work queued by the click write its output before the capture ends. googletest allows
    // one stderr capture at a time, so each must be closed before the next click.
    QApplication::processEvents();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(AboutForm, StandsAtItsPositions)
{
    TFrmAbout form;
    EXPECT_EQ(form.windowTitle(), " ");
    EXPECT_EQ(form.size(), QSize(332, 432));
    EXPECT_EQ(form.Label1->text(), "  About");
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 332, 57));
    EXPECT_EQ(form.OkButton->geometry(), QRect(129, 400, 75, 25));
    EXPECT_EQ(form.OkButton->text(), "Ok");
    EXPECT_EQ(form.Bevel2->geometry(), QRect(8, 392, 313, 9));

    std::vector<int> headingTops;
    for (QLabel* heading : form.Headings) {
        EXPECT_EQ(heading->x(), 16);
        EXPECT_TRUE(heading->font().bold());
        headingTops.push_back(heading->y());
    }
    // Comparing the whole list also fixes the number of headings and their order.
    EXPECT_EQ(headingTops, (std::vector<int>{72, 112, 232, 272, 328}));
    ASSERT_EQ(form.Entries.size(), 12u);
    for (QLabel* entry : form.Entries) {
        EXPECT_EQ(entry->x(), 24);
        EXPECT_FALSE(entry->text().isEmpty());
    }
    // Entries follow their heading 16 pixels apart.
    EXPECT_EQ(form.Entries[0]->y(), 88);
    // The places follow from the headings: 208 is 112 + 6 * 16, the sixth entry under the second
    // heading, and 360 is 328 + 2 * 16, the second under the last.
    EXPECT_EQ(form.Entries[6]->y(), 208);
    EXPECT_EQ(form.Entries[11]->y(), 360);

    ASSERT_EQ(form.Links.size(), 10u);
    // There are 12 entries but 10 links, so a link is matched to its entry by height and not by
    // index.
    for (TClickLabel* link : form.Links) {
        EXPECT_EQ(link->x(), 274);
        EXPECT_EQ(link->text(), "Website");
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(94, 94, 255));
        EXPECT_TRUE(link->toolTip().startsWith("https://")) << link->toolTip().toStdString();
        // Each link shares the line of an entry.
        EXPECT_TRUE(std::any_of(form.Entries.begin(), form.Entries.end(),
                                [&](QLabel* e) { return e->y() == link->y(); }));
    }
    EXPECT_EQ(form.Links[0]->toolTip(), WebsiteAddress);
}

TEST_F(AboutForm, EachLinkOpensItsOwnHintAndEntriesOpenNothing)
{
    TFrmAbout form;
    ExecWith(form, [&] {
        std::set<QString> opened;
        for (TClickLabel* link : form.Links) {
            const std::string out = ClickOutput(link);
            // The exact comparison also catches an address opened twice by one click.
            EXPECT_EQ(out, "open: " + link->toolTip().toStdString() + "\n");
            opened.insert(link->toolTip());
        }
        // The set drops repeats, so equal sizes mean that no two links open the same address.
        EXPECT_EQ(opened.size(), form.Links.size());
        for (QLabel* label : form.Entries)
            EXPECT_EQ(ClickOutput(label), "") << label->text().toStdString();
        for (QLabel* label : form.Headings)
            EXPECT_EQ(ClickOutput(label), "") << label->text().toStdString();
        EXPECT_EQ(ClickOutput(form.Label1), "");
        // Ends the modal loop; without it exec would not return.
        form.OkButtonClick();
    });
}

TEST_F(AboutForm, OpensAgainAfterOkAndAfterTheCloseBox)
{
    // One form object goes through all three rounds, so anything that closing it changed would
    // show in the next.
    TFrmAbout form;
    std::vector<QString> texts;
    for (QLabel* e : form.Entries)
        texts.push_back(e->text());
    EXPECT_EQ(ExecWith(form, [&] { QTest::mouseClick(form.OkButton, Qt::LeftButton); }), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    // The system menu's close box.
    ExecWith(form, [&] { form.windowHandle()->close(); });
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ExecWith(form, [&] { QTest::mouseClick(form.OkButton, Qt::LeftButton); }), QDialog::Accepted);
    std::vector<QString> again;
    for (QLabel* e : form.Entries)
        again.push_back(e->text());
    EXPECT_EQ(again, texts);
    EXPECT_EQ(form.OkButton->x(), 129);
}
