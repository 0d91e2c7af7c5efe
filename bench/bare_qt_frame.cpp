// The least a Qt program does to show a frame: a frameless window as large as the
// primary screen with an OpenGL context, one clear and one swap. The start-up benchmark
// times it from exec to that swap, next to the screensaver.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(screen->geometry());
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&window))
        return 1;
    QOpenGLFunctions* gl = context.functions();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    context.swapBuffers(&window);
    return 0;
}
