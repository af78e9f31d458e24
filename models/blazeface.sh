# Face detector for Auto Reframe: MediaPipe's BlazeFace, full-range model (Apache-2.0),
# converted from TFLite to ONNX for OpenCV's DNN module.
model_build() {
  local out="$1" pkg
  pkg="$(npm_fetch @mediapipe/face_detection 0.4.1646425229 0860724d3ad0de680dd5da59c0b1333f2330aa4ea969157d0aea5d7c0d6e2a95)"
  "$(model_python)" models/tflite2onnx.py "$pkg/face_detection_full_range.tflite" "$out/face_detection_full_range.onnx"
}
