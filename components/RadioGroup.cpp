/*
 * Stacks radio buttons in a framed group and maps between the checked button and its index. A
 * click reaches OnChange through the button's toggled signal, which also fires for the button
 * going off, so that half is ignored. SetItemIndex raises setting_ to keep its own changes silent.
 */
#include "components/RadioGroup.h"

#include <QRadioButton>
#include <algorithm>

namespace {

constexpr int kTop = 18;
constexpr int kRow = 20;
constexpr int kLeft = 10;

} // namespace

TRadioGroup::TRadioGroup(QWidget* owner, const QString& caption, std::initializer_list<const char*> items)
    : QGroupBox(caption, owner)
{
    for (const char* text : items) {
        auto* button = new QRadioButton(QString::fromUtf8(text), this);
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !setting_ && OnChange)
                OnChange();
        });
        items_.push_back(button);
    }
    SetItemIndex(0);
    Place();
}

int TRadioGroup::ItemIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i]->isChecked())
            return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (items_.empty())
        return;
    if (index < 0 || index >= Count())
        index = 0;
    setting_ = true;
    items_[index]->setChecked(true);
    setting_ = false;
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    Place();
}

void TRadioGroup::Place()
{
    // With these constants the third button sits at 18 + 20 * 2 = 58; a very narrow group still
    // gives 20 pixels of width.
    for (int i = 0; i < Count(); ++i)
        items_[i]->setGeometry(kLeft, kTop + kRow * i, std::max(width() - 2 * kLeft, 20), kRow - 2);
}
