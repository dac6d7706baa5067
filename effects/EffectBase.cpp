/*
 * Makes each effect's settings page on demand and guards the step by which effects take a source.
 * The maker pointer starts at a default whose MakePage answers null and goes back to it on null,
 * so CreatePage can call through it unchecked.
 */
#include "effects/EffectBase.h"

namespace {

class NoPages : public EffectPageMaker {
public:
    EffectPageLink* MakePage(SXEffect&) override { return nullptr; }
};

NoPages defaultMaker;
EffectPageMaker* installedMaker = &defaultMaker;

} // namespace

void SetEffectPageMaker(EffectPageMaker* maker)
{
    installedMaker = maker ? maker : &defaultMaker;
}

EffectPageMaker& CurrentEffectPageMaker()
{
    return *installedMaker;
}

bool ProcessableSource(Sfx::Transform* from)
{
    if (!from)
        return true;
    const int channels = from->Channels();
    return channels >= 1 && channels <= 2 && from->Rate() > 0;
}

// ---- SXEffect ----

SXEffect::~SXEffect()
{
    if (page)
        page->Release();
}

Sbase::Page* SXEffect::CreatePage()
{
    // A null answer is not remembered: the next call asks the maker again.
    if (!page)
        page = CurrentEffectPageMaker().MakePage(*this);
    return page;
}

bool SXEffect::SetSource(Sfx::Transform* from)
{
    if (!ProcessableSource(from))
        return false;
    return Sfx::Transform::SetSource(from);
}

void SXEffect::FillPage()
{
    if (page)
        page->Fill();
}

// ---- SXEffectStereo ----

bool SXEffectStereo::AttachSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    processLeft = (mask & 1) != 0;
    // With mask 3 a mono stream gives left 1 and right 0.
    processRight = (mask & 2) != 0 && channels > 1;
    return true;
}
