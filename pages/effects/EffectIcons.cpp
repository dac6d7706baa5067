/*
 * Turns an icon source into a QIcon. Resource icons and files on disk share one loader, which
 * yields a 16 x 16 image or a null icon; the application's own icon is passed on unscaled.
 */
#include "pages/effects/EffectIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>

// The resources of a static library are registered by hand, once, outside any namespace.
static void RegisterEffectIcons()
{
    // The initialiser of a function-local static runs once, at the first call, so later calls cost
    // nothing.
    static const bool registered = [] {
        Q_INIT_RESOURCE(EffectIcons);
        return true;
    }();
    (void)registered;
}

namespace {

QIcon FromFile(const QString& path)
{
    QPixmap image;
    // A directory or a missing path ends here as well.
    if (!QFileInfo(path).isFile() || !image.load(path))
        return QIcon();
    // Proportions are given up for the fixed size: 32 x 16 is squeezed to 16 x 16.
    if (image.size() != QSize(16, 16))
        image = image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QIcon(image);
}

} // namespace

QIcon LoadEffectIcon(const EffectIconSource& source)
{
    switch (source.kind) {
    case EffectIconSource::Kind::ProgramResource:
        RegisterEffectIcons();
        return FromFile(QStringLiteral(":/effects/icons/%1.png").arg(source.id));
    case EffectIconSource::Kind::ApplicationIcon:
        return QApplication::windowIcon();
    case EffectIconSource::Kind::File:
        return FromFile(QString::fromStdString(source.file));
    case EffectIconSource::Kind::None:
        break;
    }
    return QIcon();
}

QIcon GetEffectIcon(const EffectModule& module, const char* effectName)
{
    return LoadEffectIcon(module.GetEffectIcon(effectName));
}
