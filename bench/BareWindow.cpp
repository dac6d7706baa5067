// The peer of the program's start: a Qt application of Qt's own libraries alone that shows one window with one line of
// text, as small as a Qt program that shows anything can be. It writes the time on the monotonic clock when its main
// function begins ("main"), when its application object is made ("application"), when it has read its fonts ("fonts")
// and when its window is first painted ("painted": once that paint has drawn the whole window), one line each on the
// standard output, and ends there. bench_Shell starts it beside the program.
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void Note(const char* phase)
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::printf("%s %.9f\n", phase, static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
    std::fflush(stdout);
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Noted once the paint that begins here has drawn the whole window.
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    Note("painted");
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    Note("main");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Note("application");
    // The fonts, read as a phase of their own: the first text measured reads them.
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("正在处理 one.wav"));
    Note("fonts");
    QWidget window;
    window.resize(420, 360);
    // A line of the program's own script, so that the fonts it needs are found and loaded here too.
    auto* label = new QLabel(QStringLiteral("正在处理 one.wav"), &window);
    label->move(8, 8);
    FirstPaint painted;
    window.installEventFilter(&painted);
    window.show();
    return QApplication::exec();
}
