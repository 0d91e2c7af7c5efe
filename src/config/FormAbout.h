#pragma once
// The About form: who made the program and what it is built on, each entry with a link
// label that opens its web page in the user's browser.
#include <QDialog>
#include <QLabel>
#include <functional>
#include <vector>

class QPushButton;

// The configuration form's own link label: its caption and the address in its hint.
inline constexpr const char* WebsiteCaption = "Visit our website";
inline constexpr const char* WebsiteAddress = "https://sskvs3.example.org/";
// Colour of the About form's link labels.
inline constexpr int LinkRed = 94, LinkGreen = 94, LinkBlue = 255;

// A label that reports left clicks (the class library's label OnClick).
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void(TClickLabel* Sender)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

// A bevel showing only its top line: a shadow line over a highlight line.
class TTopLineBevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

class TFrmAbout : public QDialog {
public:
    explicit TFrmAbout(QWidget* Parent = nullptr);

    QWidget* Panel1 = nullptr;
    TTopLineBevel* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;  // "  About"
    TTopLineBevel* Bevel2 = nullptr;
    QPushButton* OkButton = nullptr;
    // The section headings, the entries and the link labels, top to bottom.
    std::vector<QLabel*> Headings;
    std::vector<QLabel*> Entries;
    std::vector<TClickLabel*> Links;

    void FormCreate();
    void OkButtonClick();
    // Every link label's handler: opens the address in the clicked label's hint.
    void Label4Click(TClickLabel* Sender);
};

// The one About form of configuration mode (made by the start-up).
extern TFrmAbout* FrmAbout;
