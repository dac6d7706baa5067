// One of the main window's two status bars: a row of panels of fixed widths (the last takes the rest), each with
// its text, drawn plainly or by the owner, and a simple mode that shows one text across the whole bar (the hint
// of the control under the mouse).
//
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class TStatusBar : public QWidget {
    Q_OBJECT
public:
    struct Panel {
        int Width = 50;
        bool OwnerDraw = false;
        bool Centred = false;
        QString Text;
    };

    explicit TStatusBar(QWidget* parent = nullptr);

    std::vector<Panel> Panels;
    bool SizeGrip = false;

    void SetPanelText(int index, const QString& text);
    const QString& PanelText(int index) const { return Panels[static_cast<size_t>(index)].Text; }
    // The panel whose inside holds x (strictly between its edges), or -1.
    int PanelAt(int x) const;
    QRect PanelRect(int index) const;

    // Simple mode: one text over the whole width.
    void SetSimpleText(const QString& text);
    bool SimplePanel() const { return simple_; }
    const QString& SimpleText() const { return simpleText_; }

    // Draws an owner-drawn panel: the painter, the panel's index and rectangle.
    std::function<void(QPainter& painter, int index, const QRect& rect)> OnDrawPanel;
    // A right click at a point of the bar.
    std::function<void(const QPoint& at)> OnContextPopup;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool simple_ = false;
    QString simpleText_;
};
