#pragma once
// A combo box's open list driven as a user drives it: opened by its key, an item picked
// by the mouse, or Return on the item it opens on.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

namespace comboinput {

// Waits until the open list has closed (it closes after a short flash of the item).
inline void WaitUntilClosed(QAbstractItemView* View)
{
    for (int i = 0; i < 100 && View->isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(View->isVisible()) << "the list stayed open";
    QApplication::processEvents();
}

// Opens a combo box's list with F4, as a user does; the open list's view, or null when
// it did not show. (A list opened by a click on the box ignores clicks for a double-click
// interval, so as not to take the opening click's release for a pick.)
inline QAbstractItemView* OpenList(QComboBox* Combo)
{
    Combo->setFocus();
    QTest::keyClick(Combo, Qt::Key_F4);
    QAbstractItemView* View = Combo->view();
    if (!View->isVisible() || !QTest::qWaitForWindowExposed(View->window()))
        return nullptr;
    return View;
}

// Picks item Index in the combo box's open list with a click.
inline void PickInOpenList(QComboBox* Combo, int Index)
{
    QAbstractItemView* View = OpenList(Combo);
    ASSERT_NE(View, nullptr);
    const QModelIndex Item = View->model()->index(Index, Combo->modelColumn());
    View->scrollTo(Item);
    const QPoint At = View->visualRect(Item).center();
    QTest::mouseMove(View->viewport(), At);
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, At);
    WaitUntilClosed(View);
}

// Return in the combo box's open list, which opens on the selected item: that item
// is chosen again.
inline void ReturnInOpenList(QComboBox* Combo)
{
    QAbstractItemView* View = OpenList(Combo);
    ASSERT_NE(View, nullptr);
    QTest::keyClick(View, Qt::Key_Return);
    WaitUntilClosed(View);
}

}  // namespace comboinput
