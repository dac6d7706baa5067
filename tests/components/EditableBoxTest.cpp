// Editable drop-down lists without completion (the number and time boxes, the preset name): made without a completer
// to drop, and as Qt's own editable box in every other way; what is typed stands as typed.
#include "components/EditableBox.h"

#include "components/FormPreset.h"
#include "components/NumEdit.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace {

// The objects made and dropped again while it watches: a child added to any object and removed from it before the
// watch ends (a completer a box made and the caller took away at once).
class DroppedChildren : public QObject {
public:
    DroppedChildren() { QApplication::instance()->installEventFilter(this); }
    ~DroppedChildren() override { QApplication::instance()->removeEventFilter(this); }
    DroppedChildren(const DroppedChildren&) = delete;
    DroppedChildren& operator=(const DroppedChildren&) = delete;
    int dropped = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            added.insert(static_cast<QChildEvent*>(event)->child());
        else if (event->type() == QEvent::ChildRemoved && added.erase(static_cast<QChildEvent*>(event)->child()))
            ++dropped;
        return false;
    }

private:
    std::set<QObject*> added;
};

// The number box, the time box and the preset dialog's name make no completer to drop as they are made, as
// QComboBox::setEditable followed by taking the completer away did (the oracle, watched the same way).
TEST(EditableBox, IsMadeWithoutACompleterToDrop)
{
    QWidget owner;
    {
        DroppedChildren watch;
        auto* box = new QComboBox(&owner);
        box->setEditable(true);
        box->setCompleter(nullptr);
        EXPECT_GT(watch.dropped, 0) << "the watch sees nothing made and dropped";
    }
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a number box", [&] { new TNumBox(&owner); }},
        {"a time box", [&] { new TTimeBox(&owner); }},
        {"a preset dialog", [&] { new TPresetForm(&owner); }},
        {"a box made editable", [&] { MakeEditableWithoutCompletion(new QComboBox(&owner)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DroppedChildren watch;
        c.make();
        EXPECT_EQ(watch.dropped, 0);
    }
}

// A box made editable this way stands as one Qt made editable, sized by its owner or not, hidden and shown: its
// delegate, sizes, focus, line edit and open list are the same, and no text typed into it is completed from its items.
TEST(EditableBox, StandsAsQtsEditableBoxAndCompletesNothingTyped)
{
    for (const bool sized : {true, false}) {
        SCOPED_TRACE(sized);
        QWidget window;
        window.resize(300, 100);
        QComboBox* boxes[2] = {new QComboBox(&window), new QComboBox(&window)};
        for (QComboBox* box : boxes)
            if (sized)
                box->setGeometry(10, 10, 120, 22);
        boxes[0]->setEditable(true);
        boxes[0]->setCompleter(nullptr);
        MakeEditableWithoutCompletion(boxes[1]);
        boxes[1]->move(boxes[0]->pos());
        const auto state = [](QComboBox* box) {
            QLineEdit* edit = box->lineEdit();
            return std::make_tuple(box->isEditable(), std::string(box->itemDelegate()->metaObject()->className()),
                                   box->focusPolicy(), box->size(), box->sizeHint(), box->minimumSizeHint(),
                                   edit->geometry(), edit->hasFrame(), edit->focusPolicy(), edit->contextMenuPolicy(),
                                   edit->completer() == nullptr, box->view()->verticalScrollBarPolicy(),
                                   box->testAttribute(Qt::WA_InputMethodEnabled), edit->palette() == box->palette());
        };
        EXPECT_EQ(state(boxes[1]), state(boxes[0]));
        for (QComboBox* box : boxes)
            box->addItems({QStringLiteral("44100"), QStringLiteral("48000"), QStringLiteral("Long hall")});
        EXPECT_EQ(state(boxes[1]), state(boxes[0]));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(state(boxes[1]), state(boxes[0]));
        for (QComboBox* box : boxes) {
            box->showPopup();
            ASSERT_TRUE(box->view()->isVisible());
        }
        EXPECT_EQ(boxes[1]->view()->window()->size(), boxes[0]->view()->window()->size());
        for (QComboBox* box : boxes) {
            box->hidePopup();
            box->setEditText(QString());
            box->setFocus();
            QTest::keyClicks(box->lineEdit(), QStringLiteral("Lo"));
        }
        // A completing box would stand at "Long hall".
        EXPECT_EQ(boxes[1]->currentText().toStdString(), "Lo");
        EXPECT_EQ(boxes[0]->currentText().toStdString(), "Lo");
    }
}

} // namespace
