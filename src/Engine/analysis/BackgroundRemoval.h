#pragma once
#include "Engine/core/WorkControl.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

class SubjectSegmenter;

// Cutting the subjects of a photo out of their background (it needs the segmenter, so it
// lives with the analysis, beside the image conversion's other half in Engine/image).
namespace ImageTools {

// A mask pixel above this counts as subject.
inline constexpr int subjectThreshold = 128;
// Less subject than this share of the frame is no subject: the model nearly always marks
// a few specks, even on a flat wall or on noise.
inline constexpr double minimumSubjectShare = 0.005;

// The rectangle around every subject pixel of a mask (Grayscale8), or none when the
// subject covers less than the minimum share of the frame.
std::optional<QRect> subjectBox(const QImage& mask);

// Cuts the subjects of `photo` out to a PNG at `output`: subject pixels kept, everything
// else transparent, upright, without any metadata (no EXIF, GPS or orientation). With
// `cropToSubject` the picture is cropped to the rectangle around all subjects. Blocking:
// seconds per photo. The photo is read and decoded before the model is loaded, so a bad
// file costs no model. Never replaces an existing file and leaves nothing behind on
// failure. Reports its stages on `control` and stops within a moment once it is stopped
// (CancelledError).
// Throws ToolError::message: "Couldn't read <name>.", "Couldn't decode <name>.", the
// model's messages (missing model, failed analysis), "No subject found in <name>.",
// "This computer can't write png.", "Couldn't save <output name>.".
void removeBackground(SubjectSegmenter& segmenter, const QString& photo, const QString& output, bool cropToSubject,
                      const WorkControl& control = {});
// The same with the shared segmenter.
void removeBackground(const QString& photo, const QString& output, bool cropToSubject, const WorkControl& control = {});

} // namespace ImageTools
