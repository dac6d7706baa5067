// The format list of a built-in type: its formats in a fixed order, owned by the list and released with it.
#pragma once

#include "sdk/Sap.h"

#include <memory>
#include <utility>
#include <vector>

template <class F> class OwnedFormatList : public Sap::FormatList {
public:
    Sap::Format* Get(int index) noexcept override
    {
        return index >= 0 && index < count ? formats[static_cast<size_t>(index)].get() : nullptr;
    }

    // Appends a copy of the format; the copy, to be adjusted further.
    F& Append(F format)
    {
        formats.push_back(std::make_unique<F>(std::move(format)));
        count = static_cast<int>(formats.size());
        return *formats.back();
    }

    std::vector<std::unique_ptr<F>> formats;
};
