/*
 * Paints small pictures in code and looks them up by a command's name. MainActionIcon finds the
 * name in the table that Drawings builds at its first call, and hands DrawnIcon a painting
 * function for a 16 by 16 canvas. The table's entries paint with the helpers above them or with
 * lines and shapes of their own, in coordinates up to 16 with y growing downwards. They all work
 * on the painter they are given, whose pen, brush and font stay as the last call left them and
 * where later shapes cover earlier ones, so the order of steps within a drawing matters.
 */
#include "shell/ToolIcons.h"

#include "platform/ui/DrawnIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace {

using Drawing = std::function<void(QPainter&)>;

// These colours are shared by the helpers and the table, so a change to one shows in many
// pictures; a tint used in a few places is written out there instead.
const QColor kInk(40, 40, 40);
const QColor kPaper(255, 255, 255);
const QColor kBlue(30, 90, 200);
const QColor kRed(200, 40, 40);
const QColor kGreen(20, 140, 40);
const QColor kYellow(235, 190, 50);

// Outlines a sheet whose top right corner is cut off by 3 units, so w and h must be larger than 3.
// Page(p, 3, 1, 10, 14) runs (3,1), (10,1), (13,4), (13,15), (3,15) and back. The white fill is
// opaque and hides whatever was painted under it.
void Page(QPainter& p, double x, double y, double w, double h)
{
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + w - 3, y);
    path.lineTo(x + w, y + 3);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
}

void Wave(QPainter& p, double x, double y, double w, double amplitude, const QColor& colour)
{
    QPainterPath path;
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        // One full sine period in 20 straight pieces. Because y grows downwards, the amplitude is
        // subtracted to make the curve rise first: with x 1, y 8, w 14 and amplitude 4, step 5
        // lies at (4.5, 4) and step 15 at (11.5, 12). A negative amplitude dips first.
        const QPointF at(x + t * w, y - amplitude * std::sin(t * 2 * M_PI));
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    p.setPen(QPen(colour, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Arrow(QPainter& p, bool left, const QColor& colour)
{
    // A bent arrow: a half circle ending in a head.
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The sign mirrors the whole arrow about x = 8. The left arrow has its tip at 8 - 7 = 1 and
    // the base of its head at 5; the right one has them at 15 and 11. The shaft starts at 4 or 12,
    // inside the head, which is painted later and covers that end.
    const double s = left ? 1 : -1;
    const double cx = 8;
    path.moveTo(cx - s * 4, 6);
    path.cubicTo(cx + s * 1, 2, cx + s * 7, 5, cx + s * 5, 12);
    p.drawPath(path);
    QPainterPath head;
    head.moveTo(cx - s * 7, 6);
    head.lineTo(cx - s * 3, 2);
    head.lineTo(cx - s * 3, 10);
    head.closeSubpath();
    // The head is filled without an outline, as the 2 wide pen of the shaft would make it larger
    // and blunt its tip.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

// The handle comes first because it starts just inside the rim, about 4.95 from the centre with a
// radius of 5, and the filled glass then covers that end. The inside is painted last, or the glass
// would hide it; it has to set its own pen and should keep to about 1.5 to 11.5 each way.
void Lens(QPainter& p, const Drawing& inside)
{
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    inside(p);
}

void IconText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, int size, bool bold = true)
{
    QFont font = p.font();
    // The size is set in pixels, not points, so that the text keeps its proportion to the 16 unit
    // canvas whatever the screen's resolution. The changed font stays on the painter afterwards.
    font.setPixelSize(size);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

void Dotted(QPainter& p, const QRectF& r)
{
    QPen pen(kInk, 1, Qt::DotLine);
    p.setPen(pen);
    // Without a fill, what was painted before stays visible inside the frame.
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

const std::unordered_map<QString, Drawing>& Drawings()
{
    // Built once, at the first call, and not changed afterwards, so the returned reference stays
    // good. The keys must match the names given to AddAction letter for letter, such as
    // "ViewZoomIn"; of two entries with the same key only one would be kept.
    static const std::unordered_map<QString, Drawing> drawings = {
        {QStringLiteral("FileNew"), [](QPainter& p) { Page(p, 3, 1, 10, 14); }},
        {QStringLiteral("FileOpen"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1));
             // The back of the folder is a darker shade of the front's yellow, so the slanted
             // front painted over it stands out.
             p.setBrush(kYellow.darker(115));
             p.drawRect(QRectF(1.5, 3.5, 12, 10));
             QPainterPath front;
             front.moveTo(3.5, 7.5);
             front.lineTo(15.5, 7.5);
             front.lineTo(13.5, 13.5);
             front.lineTo(1.5, 13.5);
             front.closeSubpath();
             p.setBrush(kYellow);
             p.drawPath(front);
         }},
        {QStringLiteral("FileSave"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1));
             p.setBrush(kBlue);
             p.drawRect(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(kPaper);
             p.drawRect(QRectF(4.5, 1.5, 7, 5));
             p.setBrush(QColor(200, 200, 200));
             p.drawRect(QRectF(4.5, 9.5, 7, 5));
         }},
        {QStringLiteral("EditUndo"), [](QPainter& p) { Arrow(p, true, kBlue); }},
        {QStringLiteral("EditRedo"), [](QPainter& p) { Arrow(p, false, kBlue); }},
        {QStringLiteral("EditCut"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.3));
             p.drawLine(QPointF(4, 1), QPointF(10, 11));
             p.drawLine(QPointF(12, 1), QPointF(6, 11));
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kRed, 1.5));
             p.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
             p.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
         }},
        {QStringLiteral("EditCopy"),
         [](QPainter& p) {
             Page(p, 1.5, 1.5, 8, 10);
             // The second sheet lies 5 to the right and 3 down, and must come second to cover the
             // corner of the first.
             Page(p, 6.5, 4.5, 8, 10);
         }},
        {QStringLiteral("EditPaste"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1));
             p.setBrush(QColor(170, 120, 60));
             p.drawRect(QRectF(1.5, 2.5, 10, 12));
             p.setBrush(QColor(190, 190, 190));
             p.drawRect(QRectF(4.5, 1.5, 4, 2));
             Page(p, 7.5, 6.5, 7, 8);
         }},
        {QStringLiteral("EditPasteNew"),
         [](QPainter& p) {
             Page(p, 2.5, 1.5, 10, 13);
             IconText(p, QRectF(7, 7, 9, 9), QStringLiteral("+"), kGreen, 12);
         }},
        {QStringLiteral("EditMix"),
         [](QPainter& p) {
             Wave(p, 1, 6, 14, 4, kBlue);
             // The opposite amplitude makes this wave the mirror image of the blue one: a quarter
             // of the way along, blue is at 6 - 4 = 2 and red at 10 + 4 = 14.
             Wave(p, 1, 10, 14, -4, kRed);
         }},
        {QStringLiteral("EditReplace"),
         [](QPainter& p) {
             Wave(p, 1, 8, 14, 4, kBlue);
             p.setPen(QPen(kRed, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(5.5, 1.5, 5, 13));
         }},
        {QStringLiteral("EditDelete"),
         [](QPainter& p) {
             p.setPen(QPen(kRed, 2.2));
             p.drawLine(QPointF(3, 3), QPointF(13, 13));
             p.drawLine(QPointF(13, 3), QPointF(3, 13));
         }},
        {QStringLiteral("EditTrim"),
         [](QPainter& p) {
             Wave(p, 4, 8, 8, 4, kBlue);
             p.setPen(QPen(kInk, 1.3));
             p.drawLine(QPointF(3, 2), QPointF(3, 14));
             p.drawLine(QPointF(13, 2), QPointF(13, 14));
         }},
        {QStringLiteral("EditSelectView"),
         [](QPainter& p) {
             Dotted(p, QRectF(1.5, 2.5, 13, 11));
             Wave(p, 2, 8, 12, 3, kBlue);
         }},
        {QStringLiteral("EditSelectAll"),
         [](QPainter& p) {
             // The fill spans 2 to 14 and 3 to 13, while the 1 wide frame centred on 1.5 and 14.5
             // covers 1 to 2 and 14 to 15, so the two meet without overlapping.
             p.fillRect(QRectF(2, 3, 12, 10), QColor(180, 200, 240));
             Dotted(p, QRectF(1.5, 2.5, 13, 11));
         }},
        {QStringLiteral("EditMarkerSet"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.3));
             p.drawLine(QPointF(4, 1), QPointF(4, 15));
             p.drawLine(QPointF(12, 1), QPointF(12, 15));
             p.fillRect(QRectF(5, 4, 6, 8), QColor(180, 200, 240));
         }},
        {QStringLiteral("ViewAll"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.3));
             p.drawLine(QPointF(1.5, 3), QPointF(1.5, 13));
             p.drawLine(QPointF(14.5, 3), QPointF(14.5, 13));
             p.drawLine(QPointF(3, 8), QPointF(13, 8));
             p.drawLine(QPointF(3, 8), QPointF(6, 5));
             p.drawLine(QPointF(3, 8), QPointF(6, 11));
             p.drawLine(QPointF(13, 8), QPointF(10, 5));
             p.drawLine(QPointF(13, 8), QPointF(10, 11));
         }},
        {QStringLiteral("ViewSelection"),
         [](QPainter& p) {
             p.fillRect(QRectF(4, 3, 8, 10), QColor(180, 200, 240));
             p.setPen(QPen(kInk, 1.3));
             p.drawLine(QPointF(4, 3), QPointF(4, 13));
             p.drawLine(QPointF(12, 3), QPointF(12, 13));
         }},
        {QStringLiteral("ViewPrevious"),
         [](QPainter& p) {
             Lens(p, [](QPainter& q) {
                 q.setPen(QPen(kGreen, 1.5));
                 q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
                 q.drawLine(QPointF(4, 6.5), QPointF(6, 4.5));
                 q.drawLine(QPointF(4, 6.5), QPointF(6, 8.5));
             });
         }},
        {QStringLiteral("ViewZoomIn"),
         [](QPainter& p) {
             Lens(p, [](QPainter& q) {
                 q.setPen(QPen(kInk, 1.5));
                 q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
                 q.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
             });
         }},
        {QStringLiteral("ViewZoomOut"),
         [](QPainter& p) {
             Lens(p, [](QPainter& q) {
                 q.setPen(QPen(kInk, 1.5));
                 q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
             });
         }},
        {QStringLiteral("ViewZoom1to1"),
         [](QPainter& p) {
             Lens(p, [](QPainter& q) { IconText(q, QRectF(1.5, 1.5, 10, 10), QStringLiteral("1"), kInk, 8); });
         }},
        {QStringLiteral("ToolCuePoints"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.drawLine(QPointF(3.5, 1), QPointF(3.5, 15));
             p.drawLine(QPointF(10.5, 1), QPointF(10.5, 15));
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawPolygon(QPolygonF({QPointF(4, 1), QPointF(9, 3.5), QPointF(4, 6)}));
             // The first flag moved 7 to the right, as its pole is; its tip at 16 just reaches the
             // canvas edge.
             p.drawPolygon(QPolygonF({QPointF(11, 1), QPointF(16, 3.5), QPointF(11, 6)}));
         }},
        {QStringLiteral("ToolExpressionEvaluator"),
         [](QPainter& p) { IconText(p, QRectF(0, 0, 16, 16), QStringLiteral("f(x)"), kBlue, 8, false); }},
        {QStringLiteral("ToolCDReader"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1));
             p.setBrush(QColor(210, 210, 225));
             p.drawEllipse(QPointF(8, 8), 7, 7);
             // The hole is painted white over the disc, not left transparent.
             p.setBrush(kPaper);
             p.drawEllipse(QPointF(8, 8), 2, 2);
         }},
        {QStringLiteral("ToolEffectChainEditor"),
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.6));
             p.setBrush(Qt::NoBrush);
             // A corner radius of 2.5 is half the height of 5, which makes the ends full half
             // circles. The two links overlap from 6.5 to 9.5, and both outlines show there since
             // neither is filled.
             p.drawRoundedRect(QRectF(1.5, 5.5, 8, 5), 2.5, 2.5);
             p.drawRoundedRect(QRectF(6.5, 5.5, 8, 5), 2.5, 2.5);
         }},
        {QStringLiteral("HelpContents"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawEllipse(QPointF(8, 8), 7, 7);
             // The text has to follow the disc that it stands on; IconText sets a pen again after
             // the disc was painted without one.
             IconText(p, QRectF(0, 0, 16, 16), QStringLiteral("?"), kPaper, 11);
         }},
    };
    return drawings;
}

} // namespace

QIcon MainActionIcon(const QString& name)
{
    const auto& drawings = Drawings();
    const auto it = drawings.find(name);
    // A command without a picture, such as "ToolMerger", is an ordinary case and gets a null icon.
    if (it == drawings.end())
        return {};
    // The function is copied into the icon's painter, so that it does not depend on the iterator
    // or on this call's locals.
    return DrawnIcon(QSize(16, 16), [draw = it->second](QPainter& p) {
        // Smoothing is switched on here for all pictures, as none of the drawings does it itself.
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    });
}
