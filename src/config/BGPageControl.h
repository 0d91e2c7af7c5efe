#pragma once
// The dialog's page control: the pages stacked without tabs (the form's tab strip picks
// the page) on a light fill inside a 1-pixel grey frame.
#include <QStackedWidget>

class TBGPageControl : public QStackedWidget {
public:
    explicit TBGPageControl(QWidget* Parent = nullptr);

protected:
    void paintEvent(QPaintEvent* Event) override;
};
