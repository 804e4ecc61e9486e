/*
 * Stores real values as integer thousandths: the range, the initial value and values set later are
 * multiplied by 1000 and rounded to nearest, and reads divide back. Each raw change is emitted
 * again as real_value_changed.
 */
#include "app/real_slider.hpp"

#include <cmath>

namespace veilcast {

RealSlider::RealSlider(double minimum, double maximum, double initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    // A range of 0.05 to 0.95 becomes 50 to 950.
    setRange(static_cast<int>(std::lround(minimum * resolution)), static_cast<int>(std::lround(maximum * resolution)));
    // Arrow keys and page keys move by visible amounts.
    setSingleStep(static_cast<int>(resolution));
    setPageStep(static_cast<int>(resolution * 5));
    // An initial 0.7 becomes 700; rounding makes 2.2345 read back as 2.235.
    setValue(static_cast<int>(std::lround(initial * resolution)));
    connect(this, &QSlider::valueChanged, this, [this](int raw) { emit real_value_changed(raw / resolution); });
}

double RealSlider::real_value() const {
    return value() / resolution;
}

void RealSlider::set_real_value(double value) {
    setValue(static_cast<int>(std::lround(value * resolution)));
}

} // namespace veilcast
