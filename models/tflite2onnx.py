#!/usr/bin/env python3
"""Converts a small TFLite detector (BlazeFace-style convolution nets) to an ONNX graph that
OpenCV 4.6's DNN module reads.

    tflite2onnx.py IN.tflite OUT.onnx

The flatbuffer is read directly (no TensorFlow needed). fp16 weights become fp32, the NHWC
graph becomes NCHW with an NCHW input (what cv::dnn::blobFromImage gives), and the outputs
keep TFLite's names and shapes ([1, anchors, values])."""
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


class Table:
    """A flatbuffer table: fields by vtable slot."""

    def __init__(self, buf, pos):
        self.buf, self.pos = buf, pos
        vt = pos - struct.unpack_from('<i', buf, pos)[0]
        self.vt = vt
        self.vtlen = struct.unpack_from('<H', buf, vt)[0]

    def _off(self, slot):
        o = 4 + 2 * slot
        if o >= self.vtlen:
            return 0
        return struct.unpack_from('<H', self.buf, self.vt + o)[0]

    def scalar(self, slot, fmt, default=0):
        o = self._off(slot)
        return struct.unpack_from('<' + fmt, self.buf, self.pos + o)[0] if o else default

    def _ref(self, slot):
        o = self._off(slot)
        if not o:
            return None
        p = self.pos + o
        return p + struct.unpack_from('<I', self.buf, p)[0]

    def table(self, slot):
        p = self._ref(slot)
        return Table(self.buf, p) if p is not None else None

    def vector(self, slot):
        p = self._ref(slot)
        if p is None:
            return None, 0
        return p + 4, struct.unpack_from('<I', self.buf, p)[0]

    def tables(self, slot):
        start, n = self.vector(slot)
        out = []
        for i in range(n):
            p = start + 4 * i
            out.append(Table(self.buf, p + struct.unpack_from('<I', self.buf, p)[0]))
        return out

    def ints(self, slot):
        start, n = self.vector(slot)
        return list(struct.unpack_from('<%di' % n, self.buf, start)) if n else []

    def bytes(self, slot):
        start, n = self.vector(slot)
        return self.buf[start:start + n] if n else b''

    def string(self, slot):
        return self.bytes(slot).decode('utf-8') if self._ref(slot) is not None else ''


# TFLite's builtin operator codes and tensor types used by these nets.
OPS = {0: 'ADD', 1: 'AVERAGE_POOL_2D', 2: 'CONCATENATION', 3: 'CONV_2D', 4: 'DEPTHWISE_CONV_2D', 5: 'DEPTH_TO_SPACE',
       6: 'DEQUANTIZE',
       14: 'LOGISTIC', 17: 'MAX_POOL_2D', 18: 'MUL', 19: 'RELU', 21: 'RELU6', 22: 'RESHAPE', 23: 'RESIZE_BILINEAR',
       34: 'PAD', 54: 'PRELU', 97: 'RESIZE_NEAREST_NEIGHBOR', 124: 'DENSIFY'}
DTYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64}
ACTIVATIONS = {0: None, 1: 'Relu', 3: 'Relu6'}


def load(path):
    buf = open(path, 'rb').read()
    model = Table(buf, struct.unpack_from('<I', buf, 0)[0])
    codes = []
    for oc in model.tables(1):
        code = max(oc.scalar(0, 'b'), oc.scalar(3, 'i'))
        codes.append(code)
    buffers = [b.bytes(0) for b in model.tables(4)]
    graph = model.tables(2)[0]
    tensors = []
    for t in graph.tables(0):
        tensors.append({'shape': t.ints(0), 'type': t.scalar(1, 'b'), 'buffer': t.scalar(2, 'I'), 'name': t.string(3),
                        'sparsity': t.table(6)})
    ops = []
    for op in graph.tables(3):
        ops.append({'code': codes[op.scalar(0, 'I')], 'inputs': op.ints(1), 'outputs': op.ints(2),
                    'options': op.table(4)})
    return tensors, buffers, ops, graph.ints(1), graph.ints(2)


def constant(tensors, buffers, index):
    t = tensors[index]
    data = buffers[t['buffer']] if t['buffer'] < len(buffers) else b''
    if not data:
        return None
    values = np.frombuffer(data, dtype=DTYPES[t['type']])
    if t['sparsity'] is not None:
        return densify(values, t['shape'], t['sparsity'])
    return values.reshape(t['shape'])


def index_vector(dim, slot_type, slot):
    kind = dim.scalar(slot_type, 'B')
    table = dim.table(slot)
    start, n = table.vector(0)
    fmt = {1: 'i', 2: 'H', 3: 'B'}[kind]
    return list(struct.unpack_from('<%d%s' % (n, fmt), table.buf, start))


def densify(values, shape, sparsity):
    """Sparse constants (dense outer dimensions, compressed rows) as a dense array."""
    order = sparsity.ints(0)
    if order != list(range(len(shape))) or sparsity.ints(1):
        raise SystemExit('unsupported sparse layout')
    dense = np.zeros(shape, dtype=values.dtype)
    flat = dense.reshape(-1)
    # Walk the levels: `positions` are (flat prefix index, value position) pairs.
    prefixes = [0]
    for level, dim in enumerate(sparsity.tables(2)):
        size = shape[level]
        if dim.scalar(0, 'b') == 0:
            prefixes = [p * size + i for p in prefixes for i in range(size)]
        else:
            segments = index_vector(dim, 2, 3)
            indices = index_vector(dim, 4, 5)
            if level != len(shape) - 1:
                raise SystemExit('unsupported sparse layout')
            for row, p in enumerate(prefixes):
                for k in range(segments[row], segments[row + 1]):
                    flat[p * size + indices[k]] = values[k]
            return dense
    return values.reshape(shape)


def same_pads(size, kernel, stride, dilation=1):
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


def convert(src, dst):
    tensors, buffers, ops, inputs, outputs = load(src)
    consts = {}
    for i in range(len(tensors)):
        c = constant(tensors, buffers, i)
        if c is not None:
            consts[i] = c
    nodes, inits = [], []
    names = {i: tensors[i]['name'] for i in list(inputs) + list(outputs)}
    layout = {}  # tensor index -> 'nchw' for 4-D activations we keep transposed

    def name(i):
        return names.setdefault(i, 't%d' % i)

    def init(arr, label):
        inits.append(numpy_helper.from_array(np.ascontiguousarray(arr), label))
        return label

    counter = [0]

    def fresh(prefix):
        counter[0] += 1
        return '%s_%d' % (prefix, counter[0])

    def activation(out_name, act):
        if act is None:
            return out_name
        tmp = fresh('pre')
        nodes[-1].output[0] = tmp
        if act == 'Relu6':
            relu6(tmp, out_name)
        else:
            nodes.append(helper.make_node(act, [tmp], [out_name]))
        return out_name

    def relu6(src, out_name):
        # relu(x) - relu(x - 6): OpenCV 4.6 reads Clip only with the bounds as attributes,
        # which ONNX opset 11 no longer allows.
        low, shifted, high = fresh('relu'), fresh('shift'), fresh('relu')
        nodes.append(helper.make_node('Relu', [src], [low]))
        nodes.append(helper.make_node('Add', [src, init(np.array([-6], np.float32), fresh('six'))], [shifted]))
        nodes.append(helper.make_node('Relu', [shifted], [high]))
        nodes.append(helper.make_node('Sub', [low, high], [out_name]))

    for op in ops:
        kind = OPS.get(op['code'], 'op%d' % op['code'])
        ins, outs, opt = op['inputs'], op['outputs'], op['options']
        out = name(outs[0])
        shape_in = tensors[ins[0]]['shape'] if ins else []
        if kind in ('DEQUANTIZE', 'DENSIFY'):
            consts[outs[0]] = consts[ins[0]].astype(np.float32)
            continue
        if kind == 'DEPTH_TO_SPACE':
            nodes.append(helper.make_node('DepthToSpace', [name(ins[0])], [out], blocksize=opt.scalar(0, 'i'),
                                          mode='DCR'))
            continue
        if kind in ('CONV_2D', 'DEPTHWISE_CONV_2D'):
            w = consts[ins[1]].astype(np.float32)
            b = consts[ins[2]].astype(np.float32) if len(ins) > 2 and ins[2] >= 0 else None
            if kind == 'CONV_2D':
                padding, sw, sh, act = opt.scalar(0, 'b'), opt.scalar(1, 'i'), opt.scalar(2, 'i'), opt.scalar(3, 'b')
                dw, dh = opt.scalar(4, 'i', 1), opt.scalar(5, 'i', 1)
                weight = w.transpose(0, 3, 1, 2)  # OHWI -> OIHW
                group = 1
            else:
                padding, sw, sh, act = opt.scalar(0, 'b'), opt.scalar(1, 'i'), opt.scalar(2, 'i'), opt.scalar(4, 'b')
                dw, dh = opt.scalar(5, 'i', 1), opt.scalar(6, 'i', 1)
                weight = w.transpose(3, 0, 1, 2)  # 1HWC -> C1HW
                group = shape_in[3]
            kh, kw = weight.shape[2], weight.shape[3]
            if padding == 0:
                t, bt = same_pads(shape_in[1], kh, sh, dh)
                l, r = same_pads(shape_in[2], kw, sw, dw)
            else:
                t = bt = l = r = 0
            args = [name(ins[0]), init(weight, fresh('w'))]
            if b is not None:
                args.append(init(b, fresh('b')))
            nodes.append(helper.make_node('Conv', args, [out], kernel_shape=[kh, kw], strides=[sh, sw],
                                          dilations=[dh, dw], pads=[t, l, bt, r], group=group))
            activation(out, ACTIVATIONS[act])
        elif kind in ('MAX_POOL_2D', 'AVERAGE_POOL_2D'):
            padding, sw, sh = opt.scalar(0, 'b'), opt.scalar(1, 'i'), opt.scalar(2, 'i')
            fw, fh, act = opt.scalar(3, 'i'), opt.scalar(4, 'i'), opt.scalar(5, 'b')
            if padding == 0:
                t, bt = same_pads(shape_in[1], fh, sh)
                l, r = same_pads(shape_in[2], fw, sw)
            else:
                t = bt = l = r = 0
            nodes.append(helper.make_node('MaxPool' if kind == 'MAX_POOL_2D' else 'AveragePool', [name(ins[0])], [out],
                                          kernel_shape=[fh, fw], strides=[sh, sw], pads=[t, l, bt, r]))
            activation(out, ACTIVATIONS[act])
        elif kind in ('ADD', 'MUL'):
            act = opt.scalar(0, 'b') if opt else 0
            args = []
            for i in ins:
                if i in consts:
                    c = consts[i].astype(np.float32)
                    if c.ndim == 4:
                        c = c.transpose(0, 3, 1, 2)
                    elif c.ndim == 1 and len(shape_in) == 4:
                        c = c.reshape(1, -1, 1, 1)
                    args.append(init(c, fresh('c')))
                else:
                    args.append(name(i))
            nodes.append(helper.make_node('Add' if kind == 'ADD' else 'Mul', args, [out]))
            activation(out, ACTIVATIONS[act])
        elif kind in ('RELU', 'RELU6', 'LOGISTIC'):
            if kind == 'RELU6':
                relu6(name(ins[0]), out)
            else:
                nodes.append(helper.make_node('Relu' if kind == 'RELU' else 'Sigmoid', [name(ins[0])], [out]))
        elif kind == 'PRELU':
            alpha = consts[ins[1]].astype(np.float32).reshape(-1)
            nodes.append(helper.make_node('PRelu', [name(ins[0]), init(alpha.reshape(-1, 1, 1), fresh('alpha'))], [out]))
        elif kind == 'PAD':
            p = consts[ins[1]].astype(np.int64)  # [[before, after]] per NHWC axis
            order = [0, 3, 1, 2] if len(shape_in) == 4 else list(range(len(shape_in)))
            pads = [p[a][0] for a in order] + [p[a][1] for a in order]
            nodes.append(helper.make_node('Pad', [name(ins[0]), init(np.array(pads, np.int64), fresh('pads'))], [out],
                                          mode='constant'))
        elif kind in ('RESIZE_BILINEAR', 'RESIZE_NEAREST_NEIGHBOR'):
            hw = tensors[outs[0]]['shape']
            ratio = [1.0, 1.0, hw[1] / shape_in[1], hw[2] / shape_in[2]]
            align = opt.scalar(2, 'b') if opt else 0
            half = opt.scalar(3, 'b') if opt else 0
            mode = 'linear' if kind == 'RESIZE_BILINEAR' else 'nearest'
            ct = 'align_corners' if align else ('half_pixel' if half else 'asymmetric')
            nodes.append(helper.make_node('Resize', [name(ins[0]), init(np.zeros(0, np.float32), fresh('roi')), init(np.array(ratio, np.float32), fresh('scales'))],
                                          [out], mode=mode, coordinate_transformation_mode=ct,
                                          nearest_mode='floor'))
        elif kind == 'RESHAPE':
            src_name = name(ins[0])
            if len(shape_in) == 4:  # back to NHWC so the flattening order matches TFLite's
                tmp = fresh('nhwc')
                nodes.append(helper.make_node('Transpose', [src_name], [tmp], perm=[0, 2, 3, 1]))
                src_name = tmp
            new_shape = tensors[outs[0]]['shape']
            nodes.append(helper.make_node('Reshape', [src_name, init(np.array(new_shape, np.int64), fresh('shape'))], [out]))
        elif kind == 'CONCATENATION':
            axis = opt.scalar(0, 'i')
            rank = len(shape_in)
            if axis < 0:
                axis += rank
            if rank == 4:
                axis = [0, 2, 3, 1][axis]
            nodes.append(helper.make_node('Concat', [name(i) for i in ins], [out], axis=axis))
        else:
            raise SystemExit('unsupported TFLite operator %s' % kind)

    def value_info(i, nchw):
        s = tensors[i]['shape']
        if nchw and len(s) == 4:
            s = [s[0], s[3], s[1], s[2]]
        return helper.make_tensor_value_info(name(i), TensorProto.FLOAT, s)

    graph = helper.make_graph(nodes, 'detector', [value_info(i, True) for i in inputs],
                              [value_info(i, True) for i in outputs], inits)
    model = helper.make_model(graph, producer_name='tflite2onnx', opset_imports=[helper.make_opsetid('', 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, dst)


def describe(src):
    tensors, buffers, ops, inputs, outputs = load(src)
    from collections import Counter
    print('inputs', [(tensors[i]['name'], tensors[i]['shape']) for i in inputs])
    print('outputs', [(tensors[i]['name'], tensors[i]['shape']) for i in outputs])
    print(Counter(OPS.get(o['code'], o['code']) for o in ops))


if __name__ == '__main__':
    if len(sys.argv) == 2:
        describe(sys.argv[1])
    else:
        convert(sys.argv[1], sys.argv[2])
