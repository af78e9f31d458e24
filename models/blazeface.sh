# Face detector for Auto Reframe: MediaPipe's BlazeFace, full-range model (Apache-2.0),
# converted from TFLite to ONNX for OpenCV's DNN module.
model_build() {
  local out="$1" pkg
  pkg="$(npm_fetch @mediapipe/face_detection 0.4.1646425229 0860724d3ad0de680dd5da59c0b1333f2330aa4ea969157d0aea5d7c0d6e2a95)"
  "$(model_python)" models/tflite2onnx.py "$pkg/face_detection_full_range.tflite" "$out/face_detection_full_range.onnx"
}
# Debian's python3 carries python3-onnx and python3-numpy; another python3 first on PATH may not.
model_python() {
  if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3; fi
}
