#pragma once

namespace vantory {

// Raw values are the segment indices of the matching controls.
enum class CaptureMode { cameraOnly = 0, screenAndCamera = 1 };
// How a captured screen is laid on the canvas.
enum class ScreenLayoutMode { fit = 0, fill = 1, blur = 2 };
// Where a Fill crop sits vertically.
enum class ScreenVerticalAlignment { top = 0, center = 1, bottom = 2 };
// Corner of the camera overlay.
enum class PictureInPicturePosition { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };
// How the camera is framed on the canvas.
enum class CameraFrameStyle { rectangle = 0, circle = 1, cutout = 2, hidden = 3 };

}  // namespace vantory
