/*
 * Builds a small frameless tool window with four caption and value rows beside a red dot. The
 * value labels are filled first, then ShowPopup measures them, shows the window and starts a
 * single-shot timer. The timeout, a link click and a click on the dot all end in HidePopup, which
 * only hides the window, so the same object can be filled and shown again.
 */
#include "shell/control/FormRecordHint.h"

#include "components/Bitton.h"
#include "platform/ui/Color.h"
#include "shell/control/RecordHintText.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kCloseAfterMs = 7000;
constexpr int kMargin = 4;
constexpr int kRow = 18;

QPixmap RecordPicture()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(128, 0, 0));
    p.setBrush(QColor(224, 0, 0));
    // 2.5 plus half of 11 is 8, so the dot sits at the centre of the 16-pixel picture.
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QPixmap::fromImage(image);
}

} // namespace

TRecordHint::TRecordHint(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("录音属性"));
    // Together with WindowDoesNotAcceptFocus this leaves the keyboard focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QToolTip::font());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(clInfoBk));
    palette.setColor(QPalette::WindowText, ToQColor(clInfoText));
    setPalette(palette);
    setAutoFillBackground(true);

    ImageRecord = new QLabel(this);
    ImageRecord->setPixmap(RecordPicture());
    ImageRecord->resize(16, 16);

    auto link = [this](const char* caption, int tag) {
        auto* l = new TLink(this);
        l->SetCaption(QString::fromUtf8(caption));
        l->SetLinked(true);
        l->OnClick = [this, tag] { LinkClick(tag); };
        return l;
    };
    DeviceLink = link("设备：", 4);
    InputLink = link("输入：", 2);
    SettingsLink = link("设置：", 1);
    DurationLabel = new QLabel(QStringLiteral("持续时间："), this);
    Device = new QLabel(this);
    Input = new QLabel(this);
    Settings = new QLabel(this);
    Duration = new QLabel(this);

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    // A coarse timer may be off by 5 percent, 350 ms here.
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setInterval(kCloseAfterMs);
    connect(Timer, &QTimer::timeout, this, [this] { CloseTime(); });
    Layout();
}

// Sets weight and colour on every call, so the emphasis of an earlier text does not linger. Call
// it before ShowPopup, since bold text changes the measured width.
void TRecordHint::SetHintText(QLabel* label, const HintText& text)
{
    label->setText(QString::fromStdString(text.Text));
    QFont font = label->font();
    font.setBold(text.Bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text.Red ? ToQColor(clRed) : ToQColor(clInfoText));
    label->setPalette(palette);
}

void TRecordHint::Layout()
{
    // A caption column and a value column; the window takes the width of the longest value.
    QWidget* captions[] = {DeviceLink, InputLink, SettingsLink, DurationLabel};
    QLabel* values[] = {Device, Input, Settings, Duration};
    int captionWidth = 0;
    // Only DurationLabel is not a TLink; the comparison with it is what keeps the cast valid.
    for (QWidget* c : captions)
        captionWidth =
            std::max(captionWidth, c->fontMetrics().horizontalAdvance(
                                       c == DurationLabel ? DurationLabel->text() : static_cast<TLink*>(c)->Caption()));
    int valueWidth = 40;
    for (QLabel* v : values)
        valueWidth = std::max(valueWidth, v->sizeHint().width());
    const int left = kMargin + 16 + kMargin;
    ImageRecord->move(kMargin, kMargin);
    for (int i = 0; i < 4; ++i) {
        captions[i]->setGeometry(left, kMargin + i * kRow, captionWidth + 2, kRow);
        values[i]->setGeometry(left + captionWidth + 6, kMargin + i * kRow, valueWidth, kRow);
    }
    // With captions 60 and values 100 wide: 24 + 60 + 6 + 100 + 4 = 194, by 8 + 72 = 80 high.
    resize(left + captionWidth + 6 + valueWidth + kMargin, kMargin * 2 + 4 * kRow);
}

void TRecordHint::ShowPopup()
{
    // Resizing comes first; ShowRecordHint reads width() afterwards to align the right edge.
    Layout();
    show();
    raise();
    Timer->stop();
    Timer->start();
}

void TRecordHint::HidePopup()
{
    hide();
    Timer->stop();
}

void TRecordHint::CloseTime()
{
    HidePopup();
}

void TRecordHint::LinkClick(int tag)
{
    HidePopup();
    // Calling an empty std::function would throw; without a handler the click just hides the
    // window.
    if (ShowProperties)
        ShowProperties(tag);
}

void TRecordHint::ImageRecordClick()
{
    HidePopup();
}

void TRecordHint::mousePressEvent(QMouseEvent* event)
{
    // A QLabel passes the press on to its parent, so position and geometry are both in this
    // window's coordinates.
    if (event->button() == Qt::LeftButton && ImageRecord->geometry().contains(event->position().toPoint())) {
        ImageRecordClick();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TRecordHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(ToQColor(clWindowFrame));
    // A one-pixel outline reaches one pixel past the rectangle's size, hence the -1 to keep the
    // right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
