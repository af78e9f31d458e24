#!/usr/bin/env bash
# The Background Remover beside onnxruntime-node running the same ISNet model file on the
# same 12 MP photo in one run (run by hand, not a test). Ours is the whole job (decode,
# segmentation at 1024 × 1024, mask, cut-out, PNG); the peer loads the model and runs it
# once on the photo's 1024 × 1024 input, prepared beforehand and not timed.
#   bench/cutout.sh               (BUILD=build RUNS=3; needs node and npm, and the model
#                                  from scripts/models.sh)
source "$(dirname "$0")/image_common.sh"
model="$TARVEL_MODELS_DIR/isnet.onnx"
[ -f "$model" ] || { echo "no model at $model: run scripts/models.sh $build/bin/Models" >&2; exit 1; }
peer="${XDG_CACHE_HOME:-$HOME/.cache}/tarvel/bench/onnxruntime-node-1.31.1"
if [ ! -f "$peer/.ok" ]; then
  mkdir -p "$peer"
  # The package's prebuilt CPU library is inside its tarball; its install script only fetches GPU parts.
  (cd "$peer" && npm install --silent --no-audit --no-fund --ignore-scripts --no-save onnxruntime-node@1.31.1 >/dev/null)
  touch "$peer/.ok"
fi
cat >"$work/peer.js" <<'JS'
const ort = require(process.argv[2] + '/node_modules/onnxruntime-node');
const fs = require('fs');
(async () => {
  const rgb = fs.readFileSync(process.argv[4]);
  const side = 1024, plane = side * side;
  const input = new Float32Array(3 * plane);
  for (let i = 0; i < plane; ++i)
    for (let c = 0; c < 3; ++c) input[c * plane + i] = rgb[i * 3 + c] / 255 - 0.5;
  const session = await ort.InferenceSession.create(process.argv[3]);
  const out = await session.run({ input: new ort.Tensor('float32', input, [1, 3, side, side]) });
  fs.writeFileSync(process.argv[5], Buffer.from(out.output.data.map((v) => Math.round(v * 255))));
})();
JS
echo "Making a 12 MP photo in $work ..."
photo 4000 3000 p12.jpg
ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/p12.jpg" -vf scale=1024:1024:flags=area -f rawvideo -pix_fmt rgb24 "$work/p12.rgb"
echo
row "12 MP cut-out" "$(measure "$work/out.png" "$ours" cutout "$work/p12.jpg" "$work/out.png")" \
  "onnxruntime" "$(measure "$work/mask.raw" node "$work/peer.js" "$peer" "$model" "$work/p12.rgb" "$work/mask.raw")"
