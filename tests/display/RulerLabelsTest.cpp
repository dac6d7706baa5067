// The labels the sound window's time rulers draw, read from the rulers themselves after a paint: each whole inside its
// ruler and apart from the others, whatever the view shows and however the times are written; a label of a time
// before the view is not drawn at all (its tail at the left edge would read as another time).
#include "SoundWindowFixture.h"

#include "display/AxisBox.h"
#include "display/WaveForm.h"
#include "engine/Options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace WindowFixtures;

std::string Edges(const QRect& r)
{
    return std::to_string(r.left()) + ".." + std::to_string(r.left() + r.width());
}

// What is wrong with the labels of ruler: each text cut by its room, each two that touch or overlap.
std::vector<std::string> LabelFaults(AxisBox* ruler)
{
    ruler->Repaint();
    const std::vector<DrawnText> labels = ruler->DrawnTexts();
    std::vector<std::string> faults;
    if (labels.empty())
        faults.push_back("no label at all");
    for (size_t i = 0; i < labels.size(); ++i) {
        const DrawnText& l = labels[i];
        if (!l.room.contains(l.rect) || !ruler->rect().contains(l.rect))
            faults.push_back(l.text.toStdString() + " at " + Edges(l.rect) + " is cut (" + Edges(ruler->rect()) + ")");
        for (size_t j = 0; j < i; ++j)
            if (labels[j].rect.adjusted(-1, 0, 1, 0).intersects(l.rect))
                faults.push_back(l.text.toStdString() + " at " + Edges(l.rect) + " meets " +
                                 labels[j].text.toStdString() + " at " + Edges(labels[j].rect));
    }
    return faults;
}

TEST(RulerLabels, EveryTimeLabelIsWholeAndApartInAZoomedSound)
{
    const SXOptions saved = Options;
    // Ten minutes at 1000 frames a second.
    Window w(MakeSound(1, 600000, 1000, [](int64_t i, int) { return (i % 100) / 200.0f; }));
    struct View {
        int64_t start, end;
    } const views[] = {{300400, 330000}, {299990, 300600}, {59900, 75000},  {0, 600000},
                       {123456, 123900}, {1, 590000},      {540000, 600000}};
    for (const int format : {1, 2, 3}) {
        Options.XAxis = format;
        for (const View& view : views) {
            w.view->SetView(view.start, view.end);
            w.Settle();
            for (AxisBox* ruler : {w.view->MainRuler(), w.view->OverviewRuler()})
                for (const std::string& fault : LabelFaults(ruler))
                    ADD_FAILURE() << "format " << format << ", view " << view.start << ".." << view.end << ", "
                                  << (ruler == w.view->MainRuler() ? "main" : "overview") << " ruler: " << fault;
        }
    }
    Options = saved;
}

} // namespace
