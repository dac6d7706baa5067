#include "components/DroppedFiles.h"

#include "engine/File.h"

#include <QMimeData>
#include <QUrl>

std::vector<std::string> ExistingDroppedFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        const std::string path = url.toLocalFile().toStdString();
        if (!path.empty() && DoesFileExist(path.c_str()))
            files.push_back(path);
    }
    return files;
}
