// SPDX-License-Identifier: MIT
// The version label over the banner, at the scale the test runs at (CTest runs it at 1x,
// 1.5x and 2x through QT_SCALE_FACTOR): its background is the banner's own pixels, pixel
// for pixel, so that only its red caption stands out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "tests/support/main_window_fixture.h"
#include "ui/control_names.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;

// What the window shows under the label's rectangle, in device pixels.
QImage Shown(QtWindow& window) {
  QWidget* label = window.control(controls::kVersionLabel);
  const QRect area(label->mapTo(window.widget(), QPoint(0, 0)), label->size());
  return window.widget()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(MainWindowTest, TheVersionLabelShowsTheBannerBehindItPixelForPixel) {
  ShowActive();  // the first activation makes the label transparent and writes "v1.03"
  const qreal scale = window_->widget()->devicePixelRatioF();
  Label& label = window_->label(controls::kVersionLabel);

  label.SetCaption("");
  const QImage with_label = Shown(*window_);
  label.SetVisible(false);
  const QImage banner = Shown(*window_);
  label.SetVisible(true);

  ASSERT_EQ(banner.size(), QSize(qRound(32 * scale), qRound(16 * scale))) << "scale " << scale;
  int differing = 0;
  for (int y = 0; y < banner.height(); ++y) {
    for (int x = 0; x < banner.width(); ++x) differing += with_label.pixel(x, y) != banner.pixel(x, y);
  }
  EXPECT_EQ(differing, 0) << "scale " << scale;

  // The caption is still drawn over it, in red.
  label.SetCaption("v1.03");
  const QImage captioned = Shown(*window_);
  int red = 0;
  for (int y = 0; y < captioned.height(); ++y) {
    for (int x = 0; x < captioned.width(); ++x) {
      const QColor colour(captioned.pixel(x, y));
      red += colour.red() > 200 && colour.green() < 80 && colour.blue() < 80;
    }
  }
  EXPECT_GT(red, 0) << "scale " << scale;
}

}  // namespace
}  // namespace velmora::platform
