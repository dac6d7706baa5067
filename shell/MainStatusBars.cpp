// The main window's two status bars: the panels of the active sound window (channels, length, selection, hint,
// modified, zoom, format), the units that panels 1, 2 and 5 show in, chosen from a panel's menu and kept in the
// settings, and the drawing of the panels with their drop-down mark.
#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/ui/Color.h"
#include "shell/MainForm.h"
#include "shell/StatusBar.h"
#include "shell/StatusText.h"

#include <QMenu>
#include <QPainter>

namespace {

// The bars' value names of the panels that have a unit choice.
const char* UnitValueName(int panel)
{
    // The names must match those ReadStatusUnits reads, or a stored choice is not found at the
    // next start. Null means the panel has no unit to store.
    switch (panel) {
    case 1:
        return "Length";
    case 2:
        return "Range";
    case 5:
        return "Zoom";
    default:
        return nullptr;
    }
}
constexpr const char* kStatusBarKey = "StatusBar";

} // namespace

// The two bars share one panel numbering: 0 to 3 on top, 4 to 6 at the bottom. The drawing and
// menu handlers get a bar's own index and add the offset, so index 1 of the bottom bar is panel 5,
// the zoom.
void TMainForm::BuildStatusBars()
{
    statusTop_ = new TStatusBar(this);
    statusTop_->setObjectName(QStringLiteral("StatusTop"));
    statusTop_->Panels = {{70, true, true, {}}, {120, true, true, {}}, {300, true, true, {}}, {50, false, false, {}}};
    statusTop_->SizeGrip = true;
    statusBottom_ = new TStatusBar(this);
    statusBottom_->setObjectName(QStringLiteral("StatusBottom"));
    statusBottom_->Panels = {{70, false, true, {}}, {120, true, true, {}}, {50, false, false, {}}};
    auto draw = [this](TStatusBar* bar, int offset) {
        // The handler outlives this function, so it takes the bar and offset by value.
        return [this, bar, offset](QPainter& painter, int index, const QRect& r) {
            const QString text = bar->PanelText(index);
            if (text.isEmpty())
                return;
            const QFontMetrics metrics(painter.font());
            painter.setPen(ToQColor(clBtnText));
            const int panel = index + offset;
            // A mono sound has no channel menu (StatusPopup returns null for it), so its text is
            // centred over the full width without the mark.
            if (panel == 0 && ActiveWaveView() && ActiveWaveView()->Sound().GetChannels() == 1) {
                const int x = r.left() + (r.width() - metrics.horizontalAdvance(text)) / 2;
                painter.drawText(x, r.top() + 1 + metrics.ascent(), text);
                return;
            }
            // Centres the text in what the 8-pixel mark leaves free. In a panel 120 wide at 0, a
            // text of 60 gives w = 52 and x = 34 - 8 = 26, which is also (112 - 60) / 2.
            const int w = metrics.horizontalAdvance(text) - 8;
            const int x = r.left() + (r.width() - w) / 2 - 8;
            if (ActiveWaveView()) {
                // The drop-down mark in the panel's last 8 pixels: a framed strip with a line on every second row.
                QRect mark(r.right() - 7, r.top(), 8, r.height());
                mark.adjust(1, 3, -1, -3);
                painter.setPen(Qt::black);
                painter.setBrush(ToQColor(clMenu));
                // A one-pixel pen draws an outline one pixel beyond the rectangle's size to the
                // right and below, hence the shrinking by one to stay inside the mark.
                painter.drawRect(mark.adjusted(0, 0, -1, -1));
                const QRect lines = mark.adjusted(2, 2, -2, -2);
                painter.setPen(ToQColor(clMenuText));
                for (int y = lines.top(); y <= lines.bottom(); y += 2)
                    painter.drawLine(lines.left(), y, lines.right(), y);
                painter.setBrush(Qt::NoBrush);
            }
            // The mark left its own pen colour set, so the text colour is chosen again.
            painter.setPen(ToQColor(clBtnText));
            painter.drawText(x, r.top() + 1 + metrics.ascent(), text);
        };
    };
    statusTop_->OnDrawPanel = draw(statusTop_, 0);
    statusBottom_->OnDrawPanel = draw(statusBottom_, 4);
    auto popup = [this](TStatusBar* bar, int offset) {
        return [this, bar, offset](const QPoint& at) {
            const int panel = bar->PanelAt(at.x());
            if (panel < 0)
                return;
            if (QMenu* menu = StatusPopup(panel + offset)) {
                // Opens at the panel's left edge, just under the bar, wherever in the panel the
                // click fell.
                menu->popup(bar->mapToGlobal(QPoint(bar->PanelRect(panel).left(), bar->height())));
            }
        };
    };
    statusTop_->OnContextPopup = popup(statusTop_, 0);
    statusBottom_->OnContextPopup = popup(statusBottom_, 4);
}

void TMainForm::ReadStatusUnits()
{
    // Clearing first leaves unit 0 for whatever is not read when the settings fail; values read
    // before the failure stay.
    statusUnits_ = {};
    try {
        SXRegistry key(kStatusBarKey);
        statusUnits_[1] = CheckedPositionUnit(key.ReadInteger("Length", 0));
        statusUnits_[2] = CheckedPositionUnit(key.ReadInteger("Range", 0));
        statusUnits_[5] = CheckedZoomKind(key.ReadInteger("Zoom", 0));
    } catch (const Registry::Error&) {
    }
}

// Panel 3 has no case here and yields an empty text, because its hint comes from ShowStatusText.
// Without a sound window every panel is empty, and the drawing skips empty panels.
QString TMainForm::StatusPanelText(int item) const
{
    TWaveView* w = ActiveWaveView();
    if (!w)
        return {};
    const AudioEditor& sound = w->Sound();
    std::string text;
    switch (item) {
    case 0:
        text = ChannelsText(sound);
        break;
    case 1:
        text = FormatPosition(sound.TotalLength(), statusUnits_[1], sound, true);
        break;
    case 2:
        text = FormatSelectionText(w->GetStart(), w->GetFinish(), statusUnits_[2], sound);
        break;
    case 4:
        text = InterfaceText(sound.IsModified() ? Text::Modified : Text::Unmodified);
        break;
    case 5:
        text = FormatZoomText(statusUnits_[5], w->ViewLength(), w->GetWaveWidth(), sound.GetRate());
        break;
    case 6:
        text = FormatText(sound);
        break;
    default:
        break;
    }
    return QString::fromStdString(text);
}

void TMainForm::UpdateStatusPanel(int item)
{
    // Calls that come before BuildStatusBars has made the bars are ignored.
    if (item < 0 || item > 6 || !statusTop_)
        return;
    const QString text = StatusPanelText(item);
    if (item <= 3)
        statusTop_->SetPanelText(item, text);
    else
        statusBottom_->SetPanelText(item - 4, text);
}

void TMainForm::UpdateStatusBar()
{
    // The round includes panel 3, so a full update also clears the hint.
    for (int i = 0; i <= 6; ++i)
        UpdateStatusPanel(i);
}

void TMainForm::ShowStatusText(const QString& text)
{
    // The hint is kept nowhere but in the panel, and the bars must already be built.
    statusTop_->SetPanelText(3, text);
}

QMenu* TMainForm::StatusPopup(int panel)
{
    TWaveView* w = ActiveWaveView();
    if (!w)
        return nullptr;
    // A menu the bars still hold from the last click goes first.
    for (QMenu* old : findChildren<QMenu*>(QStringLiteral("StatusPopup"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const AudioEditor& sound = w->Sound();
    auto* menu = new QMenu(this);
    // The name is how the next call finds a menu that was never closed; one that was shown deletes
    // itself on closing.
    menu->setObjectName(QStringLiteral("StatusPopup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (panel == 0) {
        if (sound.GetChannels() == 1) {
            // A menu that is never shown never closes, so it has to be deleted here.
            delete menu;
            return nullptr;
        }
        // These are the form's own actions, which the menu does not take over, so they survive its
        // deletion.
        for (const char* name : {"EditChannelBoth", "EditChannelLeft", "EditChannelRight"})
            menu->addAction(FindAction(QString::fromLatin1(name)));
        return menu;
    }
    if (panel != 1 && panel != 2 && panel != 5) {
        delete menu;
        return nullptr;
    }
    const int count = panel == 5 ? kZoomKinds : kPositionUnits;
    for (int unit = 0; unit < count; ++unit) {
        std::string caption;
        Text name;
        if (panel == 1) {
            caption = FormatPosition(sound.TotalLength(), unit, sound, true);
            // Relies on the unit names standing in Text in unit order, starting at
            // UnitMilliseconds: unit 2 takes the second entry after it. The zoom names follow
            // ZoomTime in the same way.
            name = static_cast<Text>(static_cast<int>(Text::UnitMilliseconds) + unit);
        } else if (panel == 2) {
            caption = FormatSelectionText(w->GetStart(), w->GetFinish(), unit, sound);
            name = static_cast<Text>(static_cast<int>(Text::UnitMilliseconds) + unit);
        } else {
            caption = FormatZoomText(unit, w->ViewLength(), w->GetWaveWidth(), sound.GetRate());
            name = static_cast<Text>(static_cast<int>(Text::ZoomTime) + unit);
        }
        // The menu sets what follows the tab in its shortcut column, so an item shows the current
        // value in that unit with the unit's name beside it.
        QAction* item = menu->addAction(QString::fromStdString(caption + "\t" + InterfaceText(name)));
        item->setCheckable(true);
        item->setChecked(statusUnits_[panel] == unit);
        item->setData(unit);
        connect(item, &QAction::triggered, this,
                [this, panel, unit] { RunCommand([this, panel, unit] { StatusUnitClick(panel, unit); }); });
    }
    return menu;
}

void TMainForm::StatusUnitClick(int panel, int unit)
{
    // Keeps the index inside the seven entries of statusUnits_.
    if (panel < 0 || panel > 6)
        return;
    // Set before the settings are written, so the choice holds for this run even when storing it
    // fails.
    statusUnits_[panel] = unit;
    if (const char* name = UnitValueName(panel)) {
        try {
            SXRegistry key(kStatusBarKey);
            key.WriteInteger(name, unit);
        } catch (const Registry::Error&) {
        }
    }
    UpdateStatusPanel(panel);
}
