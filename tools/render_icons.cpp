// Renders the bitmap icons of icons/ from their hand-written SVG sources in
// icons/src/: the header badge L.png, the window icon Logo.ico and the six
// button pictures. Run by the `render_icons` target; its output is committed.
//
//   voq-render-icons <icons/src> <icons>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

struct Icon {
  const char* source;  // in the source folder
  const char* output;  // in the icons folder; the format follows the extension
  int size;            // pixels, square
};

// Buttons show their icon at 18 x 18 and the header badge at 35 x 35; the
// larger pictures keep them sharp on high-density screens.
constexpr Icon kIcons[] = {
    {"L.svg", "L.png", 128},      {"L.svg", "Logo.ico", 64},
    {"load.svg", "load.png", 64}, {"compress.svg", "compress.png", 64},
    {"add.svg", "add.png", 64},   {"play.svg", "play.png", 64},
    {"size.svg", "size.png", 64}, {"percentage.svg", "percentage.png", 64},
};

bool render(const QDir& sources, const QDir& out, const Icon& icon) {
  QSvgRenderer renderer(sources.filePath(QString::fromLatin1(icon.source)));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "cannot read %s\n", icon.source);
    return false;
  }
  QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, icon.size, icon.size));
  painter.end();

  QImageWriter writer(out.filePath(QString::fromLatin1(icon.output)));
  if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
    std::fprintf(stderr, "cannot write %s: %s\n", icon.output, qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <svg source folder> <icons folder>\n", argv[0]);
    return 2;
  }
  const QDir sources(QString::fromLocal8Bit(argv[1]));
  const QDir out(QString::fromLocal8Bit(argv[2]));
  bool ok = true;
  for (const Icon& icon : kIcons) ok = render(sources, out, icon) && ok;
  return ok ? 0 : 1;
}
