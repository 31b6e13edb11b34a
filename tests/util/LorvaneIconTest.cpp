#include "util/ui/LorvaneIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

namespace {

TEST(LorvaneIconTest, DrawsThePictureAtEverySize) {
  const QIcon icon = LorvaneIcon();
  ASSERT_FALSE(icon.isNull()) << "the SVG resource is missing or unreadable";
  for (const int size : {16, 48, 256}) {
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // A rounded tile: the corners stay clear, the middle is painted.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
  }
}

TEST(LorvaneIconTest, TheApplicationCarriesIt) {
  // The About box and every window without an icon of its own take this one.
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_EQ(QGuiApplication::desktopFileName(), "lorvane");
}

}  // namespace
