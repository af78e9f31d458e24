# Upper-body detector for Auto Reframe: the person detector of MediaPipe's pose pipeline
# (Apache-2.0). The package ships it as the only file of its packed asset bundle, which is
# the .tflite file itself; converted to ONNX for OpenCV's DNN module.
model_build() {
  local out="$1" pkg
  pkg="$(npm_fetch @mediapipe/pose 0.5.1675469404 8bb349a7b3a3ba699df23be804ddd3b3eab810b50b15406894be257859388a84)"
  "$(model_python)" models/tflite2onnx.py "$pkg/pose_solution_packed_assets.data" "$out/pose_detection.onnx"
}
