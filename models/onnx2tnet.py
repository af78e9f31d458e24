#!/usr/bin/env python3
"""Writes a single-precision ONNX network as a network file the app builds with OpenCV's DNN
module directly, its weights read in place from the file.

    onnx2tnet.py IN.onnx OUT.tnet

OpenCV's ONNX reader copies every weight three times before the network runs (a 176 MB model
takes seconds); this file holds the layers as OpenCV names them and the weights once.

Layout: 8 bytes "TARVNET1", the description's length (uint32, little-endian), 4 bytes zero,
the description (UTF-8 JSON), then from the next 64-byte boundary the weights as float32,
each at a 64-byte boundary; a blob's offset counts from the start of the weights.
The description: {"input": {"name", "shape"}, "output": name, "layers": [{"name", "type",
"params": {key: ["i", int…] | ["r", real…] | ["s", text]}, "inputs": [layer or input
name], "blobs": [{"offset", "shape"}]}]}, layers in an order where each comes after its
inputs.

Only the operators the app's networks use are known: Conv, Relu, MaxPool, Concat, Add,
Sigmoid, and Resize whose target size is constant (a Concat of the input's own batch and
channels with a constant height and width, as traced graphs give it).
"""
import json
import struct
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

MAGIC = b"TARVNET1"
ALIGN = 64


def ints(values):
    return ["i"] + [int(v) for v in values]


def main(source, target):
    model = onnx.load(source)
    graph = model.graph
    weights = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    producer = {out: node for node in graph.node for out in node.output}
    constant = {}
    for node in graph.node:
        if node.op_type == "Constant":
            constant[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    if len(graph.input) != 1 or len(graph.output) != 1:
        sys.exit("onnx2tnet: one input and one output expected")
    source_input = graph.input[0]
    shape = [d.dim_value for d in source_input.type.tensor_type.shape.dim]

    data = bytearray()
    layers = []

    def blob(array):
        array = np.ascontiguousarray(array, dtype="<f4")
        while len(data) % ALIGN:
            data.append(0)
        entry = {"offset": len(data), "shape": list(array.shape)}
        data.extend(array.tobytes())
        return entry

    def attrs(node):
        return {a.name: helper.get_attribute_value(a) for a in node.attribute}

    def resize_target(node):
        # sizes = Concat(Slice(Shape(x)) for batch and channels, Constant height and width)
        sizes = producer[node.input[3]]
        if sizes.op_type != "Concat" or sizes.input[1] not in constant:
            sys.exit("onnx2tnet: %s: the resize target isn't a constant height and width" % node.name)
        height, width = (int(v) for v in constant[sizes.input[1]])
        return height, width

    for node in graph.node:
        op = node.op_type
        a = attrs(node)
        name = node.output[0]
        data_inputs = [i for i in node.input if i and i not in weights]
        layer = {"name": name, "params": {}, "inputs": data_inputs, "blobs": []}
        p = layer["params"]
        if op in ("Constant", "Shape", "Slice") or (op == "Concat" and a.get("axis") == 0):
            continue  # parts of a resize target, folded into the resize
        if op == "Conv":
            w = weights[node.input[1]]
            layer["type"] = "Convolution"
            layer["inputs"] = [node.input[0]]
            p["kernel_size"] = ints(a["kernel_shape"])
            p["stride"] = ints(a.get("strides", [1, 1]))
            p["pad"] = ints(a.get("pads", [0, 0, 0, 0]))
            p["dilation"] = ints(a.get("dilations", [1, 1]))
            p["group"] = ints([a.get("group", 1)])
            p["num_output"] = ints([w.shape[0]])
            p["bias_term"] = ints([len(node.input) == 3])
            layer["blobs"].append(blob(w))
            if len(node.input) == 3:
                layer["blobs"].append(blob(weights[node.input[2]]))
        elif op == "Relu":
            layer["type"] = "ReLU"
        elif op == "Sigmoid":
            layer["type"] = "Sigmoid"
        elif op == "Concat":
            layer["type"] = "Concat"
            p["axis"] = ints([a["axis"]])
        elif op == "Add":
            if len(data_inputs) != 2:
                sys.exit("onnx2tnet: %s: only the sum of two computed tensors is known" % node.name)
            layer["type"] = "Eltwise"
            p["operation"] = ["s", "sum"]
        elif op == "MaxPool":
            layer["type"] = "Pooling"
            p["pool"] = ["s", "MAX"]
            p["kernel_size"] = ints(a["kernel_shape"])
            p["stride"] = ints(a.get("strides", [1, 1]))
            p["pad"] = ints(a.get("pads", [0, 0, 0, 0]))
            p["ceil_mode"] = ints([a.get("ceil_mode", 0)])
        elif op == "Resize":
            mode = a.get("mode", b"nearest").decode()
            transform = a.get("coordinate_transformation_mode", b"half_pixel").decode()
            if mode != "linear" or transform not in ("half_pixel", "pytorch_half_pixel"):
                sys.exit("onnx2tnet: %s: only linear resizing with half-pixel centres is known" % node.name)
            height, width = resize_target(node)
            layer["type"] = "Resize"
            layer["inputs"] = [node.input[0]]
            p["interpolation"] = ["s", "opencv_linear"]
            p["align_corners"] = ints([0])
            p["height"] = ints([height])
            p["width"] = ints([width])
        else:
            sys.exit("onnx2tnet: operator %s isn't known" % op)
        layers.append(layer)

    # Names of computed tensors are their producing layers' names; check each input exists.
    known = {source_input.name}
    for layer in layers:
        for i in layer["inputs"]:
            if i not in known:
                sys.exit("onnx2tnet: %s reads %s, which no earlier layer makes" % (layer["name"], i))
        known.add(layer["name"])
    output = graph.output[0].name
    if output not in known:
        sys.exit("onnx2tnet: no layer makes the output %s" % output)

    description = json.dumps({"input": {"name": source_input.name, "shape": shape}, "output": output,
                              "layers": layers}, separators=(",", ":")).encode()
    head = len(MAGIC) + 8 + len(description)
    with open(target, "wb") as out:
        out.write(MAGIC + struct.pack("<II", len(description), 0) + description)
        out.write(b"\0" * (-head % ALIGN))
        out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
