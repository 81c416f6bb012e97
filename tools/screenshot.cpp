// screenshot <file.png>: saves the primary screen of the current display.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

// Creates the Qt application before touching screens, grabs the whole primary screen with
// grabWindow(0), and saves it to the given path; exits 2 on wrong argument count, 1 if no screen
// or saving fails.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "screenshot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
