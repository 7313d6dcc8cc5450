// Writes one PNG per chat page into a folder (default: the current one):
//   gallery [FOLDER]
// Runs without a display: the offscreen platform is the default.
#include "GalleryPages.h"
#ifdef ORV_CONTROL_GALLERY
#include "ControlGallery.h"
#endif

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    orv::gallery::TGallery gallery;
    int failures = 0;
    auto shots = gallery.Shots();
#ifdef ORV_CONTROL_GALLERY
    for (auto& shot : orv::gallery::ControlShots())
        shots.push_back(std::move(shot));
#endif
    for (const auto& [name, image] : shots) {
        const QString path = folder.filePath(QStringLiteral("gallery-%1.png").arg(QString::fromStdString(name)));
        if (image.save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
