// A framed group of radio buttons chosen by index: the item choices of the editing dialogs (where the fade goes,
// which curve, which alignment). Main thread only.
#pragma once

#include <QGroupBox>
#include <functional>
#include <initializer_list>
#include <vector>

class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // One button per item, stacked from the top in the order given.
    TRadioGroup(QWidget* owner, const QString& caption, std::initializer_list<const char*> items);

    // The checked item, -1 when none.
    int ItemIndex() const;
    // Checks the item (an index outside the items checks the first); no OnChange.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return items_[index]; }
    int Count() const { return static_cast<int>(items_.size()); }

    // A click that checks another item.
    std::function<void()> OnChange;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    std::vector<QRadioButton*> items_;
    bool setting_ = false;
};
