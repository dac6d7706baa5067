// The built-in effect module "Sonatrix*": its module record, whose entry table lists the built-in effects in
// catalogue order, and the create-by-name function the record points to. The effect manager adds the module
// first, so every part of the program sees the built-in effects as it sees a plug-in library's.
//
// Adding a built-in effect: its unit (the effect class and its factory) and one line of the table in
// BuiltinEffects.cpp. The table is constant once the program has started; any thread may read it.
#pragma once

#include "sdk/Sfx.h"

#include <cstdint>
#include <span>
#include <string>

enum class Text : int; // engine/Texts.h

// One effect of the catalogue: its display name (an interface text, also the effect's GetName and its identity
// in menus, presets and stored chains), its ability flags (what the effect's GetAbilities answers), the id of
// its 16 x 16 icon among the program's icons, and its factory.
struct BuiltinEffect {
    Text name;
    uint32_t flags;
    uint32_t icon;
    Sfx::Effect* (*create)();
};

// The catalogue, in the order of the module record's entries.
std::span<const BuiltinEffect> BuiltinEffects();

// The built-in module record: version 1.0, the entries of the catalogue, CreateBuiltinEffect, no configure.
const Sfx::Interface& BuiltinEffectRecord();

// A new effect whose display name equals the text exactly (whole text, case counts); null for any other text
// and when the effect cannot be made.
Sfx::Effect* CreateBuiltinEffect(const char* name);

// The identity text of catalogue entry i (its name, " <Sonatrix*>"); empty outside the catalogue.
std::string BuiltinEffectLocation(int index);
