// Controls as high as what they show, and drop-down lists as wide as their widest item. A group placed by hand whose
// layout needs more height than the group was given grows, what stands below it moves down, and the form grows to
// hold it: otherwise the layout squeezes its check boxes until they show nothing. A container whose layout holds
// nothing that lacks room keeps its designed size.
#include "platform/ui/Form.h"
#include "platform/ui/TextFit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The least height a check box or radio button shows itself whole in: its indicator and a line of its text.
int WholeHeight(QAbstractButton* box)
{
    const auto metric =
        qobject_cast<QCheckBox*>(box) ? QStyle::PM_IndicatorHeight : QStyle::PM_ExclusiveIndicatorHeight;
    return std::max(box->style()->pixelMetric(metric, nullptr, box), box->fontMetrics().height());
}

QGroupBox* Group(QWidget* parent, const char* title, QRect at, QBoxLayout* rows, std::initializer_list<QWidget*> boxes)
{
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    group->setGeometry(at);
    group->setLayout(rows);
    for (QWidget* box : boxes)
        rows->addWidget(box);
    return group;
}

TEST(TextFitHeight, AGroupLowerThanItsLayoutGrowsAndPushesWhatIsBelow)
{
    QWidget owner;
    TForm form(&owner);
    form.resize(232, 120);
    // Two groups side by side, too low for their rows, a check box and a button below them.
    auto* linear = new QRadioButton(QStringLiteral("直线型"));
    auto* logarithmic = new QRadioButton(QStringLiteral("对数型"));
    QGroupBox* scale = Group(&form, " X 比例 ", {8, 8, 105, 40}, new QVBoxLayout, {linear, logarithmic});
    auto* swap = new QCheckBox(QStringLiteral("交换 X 和 Y"));
    auto* trail = new QCheckBox(QStringLiteral("残影"));
    QGroupBox* options = Group(&form, " 选项 ", {118, 8, 105, 40}, new QVBoxLayout, {swap, trail});
    auto* fade = new QCheckBox(QStringLiteral("慢速扩散淡化"), &form);
    fade->setGeometry(12, 54, 200, 19);
    auto* ok = new TButton(&form, QStringLiteral("确定"));
    ok->setGeometry(8, 86, 75, 25);
    // A pair of arrows in a layout, which fit the designed height as they are.
    auto* arrows = new QWidget(&form);
    arrows->setGeometry(200, 86, 16, 25);
    auto* pair = new QVBoxLayout(arrows);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    for (int i = 0; i < 2; ++i)
        pair->addWidget(new QToolButton(arrows));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{linear, logarithmic, swap, trail}) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_GE(box->height(), WholeHeight(box));
        EXPECT_TRUE(box->parentWidget()->contentsRect().contains(box->geometry()));
    }
    EXPECT_GE(scale->height(), scale->layout()->totalMinimumSize().height());
    EXPECT_EQ(options->height(), scale->height()) << "groups side by side keep one height";
    EXPECT_EQ(scale->geometry().topLeft(), QPoint(8, 8));
    // What stood below the groups keeps its distance to them (a wider room gives a little), a row keeps together,
    // and the form keeps its margin below the button.
    EXPECT_EQ(fade->y(), scale->geometry().bottom() + 1 + 6);
    EXPECT_GE(ok->y(), fade->geometry().bottom() + 1 + 6);
    EXPECT_EQ(arrows->geometry(), QRect(200, ok->y(), 16, 25));
    EXPECT_EQ(form.height() - ok->y(), 120 - 86);
}

TEST(TextFitHeight, AFormThatFitsIsLeftAsDesigned)
{
    QWidget owner;
    TForm form(&owner);
    form.resize(232, 140);
    auto* one = new QRadioButton(QStringLiteral("一"));
    auto* two = new QRadioButton(QStringLiteral("二"));
    QGroupBox* group = Group(&form, " 组 ", {8, 8, 120, 100}, new QVBoxLayout, {one, two});
    auto* check = new QCheckBox(QStringLiteral("选项"), &form);
    check->setGeometry(8, 112, 120, 19);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(group->geometry(), QRect(8, 8, 120, 100));
    EXPECT_EQ(check->geometry(), QRect(8, 112, 120, 19));
    EXPECT_EQ(form.size(), QSize(232, 140));
}

TEST(TextFitHeight, ADropDownListIsAsWideAsItsWidestItem)
{
    QWidget owner;
    TForm form(&owner);
    form.resize(240, 60);
    auto* list = new QComboBox(&form);
    list->setGeometry(8, 8, 100, 21);
    list->addItems({QStringLiteral("PCM 8 bit"), QStringLiteral("IEEE float signed 64 bit, little endian, 立体声")});
    list->setCurrentIndex(0);
    auto* typed = new QComboBox(&form);
    typed->setGeometry(120, 32, 100, 21);
    typed->setEditable(true);
    typed->addItems({QStringLiteral("a"), QStringLiteral("a preset with a name longer than the box")});
    const int widest = TextFitWidth(list);
    ASSERT_GT(widest, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_GE(list->width(), widest);
    const QFontMetrics metrics = list->fontMetrics();
    EXPECT_GT(list->width(), metrics.horizontalAdvance(list->itemText(1)));
    EXPECT_EQ(typed->width(), 100) << "a box the user types into holds free text";
    EXPECT_GE(form.width(), list->x() + list->width());
}

} // namespace
