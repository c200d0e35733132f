// morvo-mark-icon SIZE OUTPUT.png: the application icon at SIZE by SIZE pixels, the image the
// running app gives its windows, so the icon in a menu or launcher is the mark the user sees in
// the app. The build runs it once per size of the installed icon theme.
#include "Morvo/Kit/AppIcon.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE OUTPUT.png\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || size < 8 || size > 1024) {
        std::fprintf(stderr, "%s: SIZE must be a number of pixels from 8 to 1024\n", argv[0]);
        return 2;
    }
    // The mark is paths only, so no display, platform plugin or font is needed to paint it.
    QCoreApplication app(argc, argv);
    if (!morvo::applicationIconImage(static_cast<int>(size)).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
