/*
 * Shows either a row of sunken panels or one text across the bar, both drawn in paintEvent.
 * PanelRect alone decides where a panel lies; painting, partial updates and the hit test in
 * PanelAt all ask it, so they agree. Panels is public and changing it directly repaints nothing,
 * whereas SetPanelText and SetSimpleText request the update themselves.
 */
#include "shell/StatusBar.h"

#include "platform/ui/Color.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

constexpr int kBarHeight = 19;
constexpr int kGap = 2; // between two panels

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kBarHeight);
    // Qt no longer clears the background, so paintEvent has to cover the whole bar, which its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TStatusBar::sizeHint() const
{
    return {400, kBarHeight};
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    if (index < 0 || index >= static_cast<int>(Panels.size()))
        return;
    Panel& p = Panels[static_cast<size_t>(index)];
    if (p.Text == text)
        return;
    p.Text = text;
    // In simple mode the text is only stored; it appears when SetSimpleText leaves that mode and
    // updates the whole bar.
    if (!simple_)
        update(PanelRect(index));
}

QRect TStatusBar::PanelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < static_cast<int>(Panels.size()); ++i) {
        const bool last = i + 1 == static_cast<int>(Panels.size());
        // On a bar 400 wide with widths 100 and 50 and a third panel, the panels start at 0, 102
        // and 154, and the last is 246 wide whatever its Width says. On a bar too narrow it
        // shrinks to 0.
        const int w = last ? std::max(0, width() - left) : Panels[static_cast<size_t>(i)].Width;
        if (i == index)
            return QRect(left, 0, w, height());
        left += w + kGap;
    }
    return {};
}

int TStatusBar::PanelAt(int x) const
{
    for (int i = 0; i < static_cast<int>(Panels.size()); ++i) {
        const QRect r = PanelRect(i);
        // A first panel 100 wide answers for x from 1 to 99; its left edge and the gap at 100 and
        // 101 belong to no panel.
        if (x > r.left() && x < r.left() + r.width())
            return i;
    }
    return -1;
}

void TStatusBar::SetSimpleText(const QString& text)
{
    // An empty text is what ends simple mode.
    const bool simple = !text.isEmpty();
    if (simple == simple_ && text == simpleText_)
        return;
    simple_ = simple;
    simpleText_ = text;
    update();
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = ToQColor(clBtnFace), shadow = ToQColor(clBtnShadow), light = ToQColor(clBtnHighlight);
    painter.fillRect(rect(), face);
    auto sunken = [&](const QRect& r) {
        painter.setPen(shadow);
        painter.drawLine(r.left(), r.top(), r.right(), r.top());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.setPen(light);
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    painter.setPen(ToQColor(clBtnText));
    if (simple_) {
        const QRect r = rect().adjusted(0, 0, -1, -1);
        sunken(r);
        // The frame leaves the light pen set, so the text colour has to be chosen again.
        painter.setPen(ToQColor(clBtnText));
        painter.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, simpleText_);
    } else {
        for (int i = 0; i < static_cast<int>(Panels.size()); ++i) {
            const Panel& p = Panels[static_cast<size_t>(i)];
            const QRect r = PanelRect(i).adjusted(0, 0, -1, -1);
            sunken(r);
            const QRect inside = r.adjusted(1, 1, -1, -1);
            // The clip keeps long text and the owner's drawing inside the frame. Restoring also
            // undoes pens or fonts that OnDrawPanel set, so they do not reach the next panel.
            painter.save();
            painter.setClipRect(inside);
            // An owner-drawn panel shows its text as long as no OnDrawPanel is set.
            if (p.OwnerDraw && OnDrawPanel) {
                OnDrawPanel(painter, i, inside);
            } else if (!p.Text.isEmpty()) {
                painter.setPen(ToQColor(clBtnText));
                painter.drawText(inside.adjusted(2, 0, -2, 0),
                                 (p.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, p.Text);
            }
            painter.restore();
        }
    }
    // Drawn last, so the grip lies over the last panel or the simple text in the bottom right
    // corner.
    if (SizeGrip) {
        QStyleOptionSizeGrip option;
        option.initFrom(this);
        option.rect = QRect(width() - 14, height() - 14, 14, 14);
        option.corner = Qt::BottomRightCorner;
        style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, this);
    }
}

void TStatusBar::contextMenuEvent(QContextMenuEvent* event)
{
    if (OnContextPopup) {
        // The point is in the bar's own coordinates, so its x can be given to PanelAt directly.
        OnContextPopup(event->pos());
        event->accept();
    }
}
