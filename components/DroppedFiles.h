// The files a drop or a paste carries. Main thread only.
#pragma once

#include <string>
#include <vector>

class QMimeData;

// The local files of the data that exist, in their order; none when it carries no file addresses.
std::vector<std::string> ExistingDroppedFiles(const QMimeData* data);
