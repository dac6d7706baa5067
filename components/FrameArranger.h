// Arranges tool-bar buttons between the list of available buttons and the list of the current tool bar: items are
// added, moved and removed with the buttons or by dragging. Every item carries an ArrangerItem: the index of its
// action in the caller's list (-1 a separator, which always stays available; -2 the end marker of the current
// list, which never moves or leaves) and its place in the current tool bar. Main thread only.
#pragma once

#include <QListWidget>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class TAction;

struct ArrangerItem {
    int16_t action = 0;   // index into the caller's actions; -1 separator, -2 end marker
    int16_t position = 0; // place in the current tool bar; 32767 for the end marker

    static constexpr int16_t kSeparator = -1;
    static constexpr int16_t kEnd = -2;
    int32_t Word() const
    {
        return static_cast<int32_t>(static_cast<uint16_t>(action) | static_cast<uint32_t>(position) << 16);
    }
    static ArrangerItem Of(int32_t word)
    {
        return {static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(static_cast<uint32_t>(word) >> 16)};
    }
};

class TArrangerFrame;

// A list of the frame that takes drops from the lists it may.
class ArrangerList : public QListWidget {
    Q_OBJECT
public:
    ArrangerList(TArrangerFrame* frame, QWidget* parent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool Accepts(QObject* source) const;
    TArrangerFrame* frame;
};

class TArrangerFrame : public QWidget {
    Q_OBJECT
public:
    explicit TArrangerFrame(QWidget* owner = nullptr);

    ArrangerList* FromBar;
    ArrangerList* ToBar;
    QLabel* MainAvailableLabel;
    QLabel* MainCurrentLabel;
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    TAction* AddAction;
    TAction* RemoveAction;

    // The caller's items: an available action, or one of the current tool bar at a place.
    QListWidgetItem* AddAvailable(const QString& caption, const QIcon& icon, int action);
    QListWidgetItem* AddCurrent(const QString& caption, const QIcon& icon, int action, int position);
    static ArrangerItem Data(const QListWidgetItem* item);

    // Adds the selected available items (source FromBar) or moves the selected current ones (source ToBar) before
    // the drop target of the current list (its row, -1: its selected item, else the end marker).
    void ToBarDragDrop(QListWidget* source, int dropRow = -1);
    // Returns the selected current items to the available list (separators vanish; the end marker stays).
    void FromBarDragDrop();
    void AddExecute() { ToBarDragDrop(FromBar); }
    void RemoveExecute() { FromBarDragDrop(); }
    void UpdateButtons();

private:
    static void SetData(QListWidgetItem* item, ArrangerItem data);
    // Sorts by action index (available) or by place (current).
    static void Sort(QListWidget* list, bool byPosition);
    QListWidgetItem* Copy(const QListWidgetItem* item, QListWidget* into, ArrangerItem data);
};
