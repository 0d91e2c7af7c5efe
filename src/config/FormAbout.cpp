/*
 * Builds the About dialog from a fixed table and opens web pages from it. The constructor walks
 * the sections of AboutSections and makes a heading, a text label for each entry and a link label
 * where the entry has an address. That address is kept as the link's tooltip: a left click goes
 * from TClickLabel through OnClick to Label4Click, which hands the tooltip to ShellOpen.
 */
#include "config/FormAbout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "config/GradientHelper.h"
#include "platform/Dialogs.h"

TFrmAbout* FrmAbout = nullptr;

namespace {

struct TAboutEntry {
    const char* Text;
    const char* Address;  // nullptr: no web page
};

// Top is the heading's y position in the form; the entries follow below it at LineStep intervals.
// The tops are set by hand, so a new entry means moving the later sections: Components starts at
// 112, its six entries run from 128 to 208, and the next section starts at 232.
struct TAboutSection {
    const char* Heading;
    int Top;
    std::vector<TAboutEntry> Entries;
};

const std::vector<TAboutSection>& AboutSections()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<TAboutSection> sections = {
        {"Main Application:", 72, {{"sskvs3, the Quillon Screensaver for Kelvaro", WebsiteAddress}}},
        {"Components:",
         112,
         {{"Flat controls: sskvs3's own", nullptr},
          {"Qt: widgets, windows and OpenGL contexts", "https://www.qt.io/"},
          {"Validating edit: sskvs3's own", nullptr},
          {"libepoxy: OpenGL function loading", "https://github.com/anholt/libepoxy"},
          {"GLM: OpenGL mathematics", "https://github.com/g-truc/glm"},
          {"libzip: game and pack archives", "https://libzip.org/"}}},
        {"Libraries loaded at run time:", 232, {{"OpenAL Soft: sound", "https://openal-soft.org/"}}},
        {"Libraries:",
         272,
         {{"zlib: compressed caches", "https://zlib.net/"},
          {"libvorbis: music", "https://xiph.org/vorbis/"}}},
        {"Pictures and fonts:",
         328,
         {{"FreeImage: picture decoding", "https://freeimage.sourceforge.io/"},
          {"DejaVu fonts", "https://dejavu-fonts.github.io/"}}},
    };
    return sections;
}

constexpr int HeadingLeft = 16, EntryLeft = 24, LinkLeft = 274, LineStep = 16, LineHeight = 13;

}  // namespace

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event)
{
    QLabel::mouseReleaseEvent(Event);
    // The release must happen inside the label, so dragging off it before letting go cancels the
    // click. Without a handler nothing is called.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
        OnClick(this);
}

void TTopLineBevel::paintEvent(QPaintEvent*)
{
    // Only the top two pixel rows are painted; the rest of the widget's height shows what is
    // behind it.
    QPainter canvas(this);
    canvas.fillRect(QRect(0, 0, width(), 1), QColor(160, 160, 160));
    canvas.fillRect(QRect(0, 1, width(), 1), QColor(255, 255, 255));
}

TFrmAbout::TFrmAbout(QWidget* Parent) : QDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(332, 432);
    setFont(DialogFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(240, 240, 240));
    colours.setColor(QPalette::WindowText, QColor(0, 0, 0));
    setPalette(colours);
    setAutoFillBackground(true);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, 332, 57);
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // white below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    Panel1->setPalette(white);
    Label1 = new QLabel(QStringLiteral("  About"), Panel1);
    Label1->setFont(DialogFont(21));
    Label1->setGeometry(0, 0, 332, 57);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Bevel1 = new TTopLineBevel(this);
    Bevel1->setGeometry(0, 57, 332, 3);

    const QFont plain = DialogFont(11);
    const QFont bold = DialogFont(11, true);
    for (const TAboutSection& section : AboutSections()) {
        auto* heading = new QLabel(QString::fromUtf8(section.Heading), this);
        heading->setFont(bold);
        heading->setGeometry(HeadingLeft, section.Top, LinkLeft - HeadingLeft, LineHeight + 2);
        Headings.push_back(heading);
        int top = section.Top + LineStep;
        for (const TAboutEntry& entry : section.Entries) {
            auto* label = new QLabel(QString::fromUtf8(entry.Text), this);
            label->setFont(plain);
            // The width is 274 - 24 - 4 = 246, so a long text is cut 4 pixels before the link.
            label->setGeometry(EntryLeft, top, LinkLeft - EntryLeft - 4, LineHeight + 2);
            Entries.push_back(label);
            if (entry.Address) {
                auto* link = new TClickLabel(QStringLiteral("Website"), this);
                link->setFont(plain);
                link->setGeometry(LinkLeft, top, 50, LineHeight + 2);
                link->setCursor(Qt::PointingHandCursor);
                QPalette blue = link->palette();
                blue.setColor(QPalette::WindowText, QColor(LinkRed, LinkGreen, LinkBlue));
                link->setPalette(blue);
                link->setToolTip(QString::fromUtf8(entry.Address));
                // The link is a child of this form and goes with it, so the captured pointer does
                // not outlive the form.
                link->OnClick = [this](TClickLabel* Sender) { Label4Click(Sender); };
                Links.push_back(link);
            }
            // Moves on for entries without a link too, which keeps links level with their texts.
            top += LineStep;
        }
    }

    Bevel2 = new TTopLineBevel(this);
    Bevel2->setGeometry(8, 392, 313, 9);
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setFont(plain);
    OkButton->setGeometry(0, 400, 75, 25);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    // Comes last, as it needs the button's size and the form's width.
    FormCreate();
}

void TFrmAbout::FormCreate()
{
    // Centres the button: 332 / 2 - 75 / 2 = 166 - 37 = 129. Its height in the form stays.
    OkButton->move(width() / 2 - OkButton->width() / 2, OkButton->y());
}

void TFrmAbout::OkButtonClick()
{
    accept();
}

void TFrmAbout::Label4Click(TClickLabel* Sender)
{
    if (Sender)
        ShellOpen(Sender->toolTip().toStdString());
}
