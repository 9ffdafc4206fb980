#!/usr/bin/python3
"""Converts the selfie segmentation TFLite models to ONNX that OpenCV's dnn module reads.

Debian has no TFLite runtime, so this reads the flatbuffer directly (only the operators these
models use) and writes an NCHW graph: input 1x3xHxW RGB in [0, 1], output 1x1xHxW person
probability. Usage: tflite_to_onnx.py IN.tflite OUT.onnx
Needs Debian's python3-onnx, python3-numpy and python3-flatbuffers.
"""
import sys

import flatbuffers
import numpy as np
import onnx
from flatbuffers import number_types as N
from flatbuffers.table import Table
from onnx import helper, numpy_helper, TensorProto

# TFLite builtin operator codes used by the models.
ADD, AVERAGE_POOL_2D, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 1, 3, 4, 6
LOGISTIC, MUL, RELU, RESIZE_BILINEAR, CUSTOM, MEAN, HARD_SWISH = 14, 18, 19, 23, 32, 40, 117
TYPES = {0: np.float32, 1: np.float16, 2: np.int32}


class Reader:
    def __init__(self, data):
        self.buf = bytearray(data)

    def root(self):
        return Table(self.buf, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, self.buf, 0))

    @staticmethod
    def offset(t, i):
        return t.Offset(4 + 2 * i)

    def tables(self, t, i):
        o = self.offset(t, i)
        if not o:
            return []
        start = t.Vector(o)
        return [Table(t.Bytes, t.Indirect(start + 4 * k)) for k in range(t.VectorLen(o))]

    def table(self, t, i):
        o = self.offset(t, i)
        return Table(t.Bytes, t.Indirect(o + t.Pos)) if o else None

    def scalar(self, t, i, flags, default=0):
        o = self.offset(t, i)
        return t.Get(flags, o + t.Pos) if o else default

    def string(self, t, i):
        o = self.offset(t, i)
        return t.String(o + t.Pos).decode() if o else ""

    def ints(self, t, i):
        o = self.offset(t, i)
        if not o:
            return []
        start = t.Vector(o)
        return [t.Get(N.Int32Flags, start + 4 * k) for k in range(t.VectorLen(o))]

    def bytes(self, t, i):
        o = self.offset(t, i)
        if not o:
            return b""
        start = t.Vector(o)
        return bytes(t.Bytes[start:start + t.VectorLen(o)])


def same_pads(size, kernel, stride, dilation=1):
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


def convert(src, dst):
    r = Reader(open(src, "rb").read())
    model = r.root()
    codes = []
    for oc in r.tables(model, 1):
        code = max(r.scalar(oc, 0, N.Int8Flags), r.scalar(oc, 3, N.Int32Flags))
        codes.append((code, r.string(oc, 1)))
    buffers = [r.bytes(b, 0) for b in r.tables(model, 4)]
    graph = r.tables(model, 2)[0]
    tensors = []
    for t in r.tables(graph, 0):
        tensors.append({"shape": r.ints(t, 0), "type": r.scalar(t, 1, N.Int8Flags),
                        "buffer": r.scalar(t, 2, N.Uint32Flags), "name": r.string(t, 3)})

    consts = {}  # tensor index -> numpy array in TFLite layout
    for i, t in enumerate(tensors):
        data = buffers[t["buffer"]] if t["buffer"] < len(buffers) else b""
        if data:
            consts[i] = np.frombuffer(data, dtype=TYPES[t["type"]]).reshape(t["shape"])

    nodes, inits = [], []
    names = {}

    def name(i):
        return names.setdefault(i, "t%d" % i)

    def const(arr, label):
        n = "c%d_%s" % (len(inits), label)
        inits.append(numpy_helper.from_array(np.ascontiguousarray(arr), n))
        return n

    def activation(out, fused):
        if fused == 0:
            return out
        tmp = out + "_pre"
        if fused == 1:
            nodes.append(helper.make_node("Relu", [tmp], [out]))
        elif fused == 3:
            nodes.append(helper.make_node("Clip", [tmp, const(np.float32(0), "lo"), const(np.float32(6), "hi")], [out]))
        else:
            raise SystemExit("unsupported fused activation %d" % fused)
        return tmp

    def operand(i):
        """A tensor as an ONNX input; constants move from NHWC broadcasting to NCHW."""
        if i in consts:
            a = consts[i].astype(np.float32)
            if a.ndim == 4:
                a = a.transpose(0, 3, 1, 2)
            elif a.ndim == 1 and a.size > 1:
                a = a.reshape(-1, 1, 1)
            return const(a, "k")
        return name(i)

    inputs = r.ints(graph, 1)
    outputs = r.ints(graph, 2)
    for op in r.tables(graph, 3):
        code, custom = codes[r.scalar(op, 0, N.Uint32Flags)]
        ins = r.ints(op, 1)
        outs = r.ints(op, 2)
        opts = r.table(op, 4)
        out = name(outs[0])
        if code == DEQUANTIZE:
            consts[outs[0]] = consts[ins[0]].astype(np.float32)
        elif code in (CONV_2D, DEPTHWISE_CONV_2D):
            w = consts[ins[1]].astype(np.float32)
            b = consts[ins[2]].astype(np.float32) if len(ins) > 2 and ins[2] >= 0 else None
            if code == CONV_2D:
                padding, sw, sh, fused = (r.scalar(opts, k, N.Int8Flags if k in (0, 3) else N.Int32Flags) for k in range(4))
                dw, dh = r.scalar(opts, 4, N.Int32Flags, 1), r.scalar(opts, 5, N.Int32Flags, 1)
                weights = w.transpose(0, 3, 1, 2)
                group = 1
            else:
                padding, sw, sh = r.scalar(opts, 0, N.Int8Flags), r.scalar(opts, 1, N.Int32Flags), r.scalar(opts, 2, N.Int32Flags)
                fused = r.scalar(opts, 4, N.Int8Flags)
                dw, dh = r.scalar(opts, 5, N.Int32Flags, 1), r.scalar(opts, 6, N.Int32Flags, 1)
                weights = w.transpose(3, 0, 1, 2)
                group = tensors[ins[0]]["shape"][3]
            kh, kw = weights.shape[2], weights.shape[3]
            _, ih, iw, _ = tensors[ins[0]]["shape"]
            if padding == 0:  # SAME
                pt, pb = same_pads(ih, kh, sh, dh)
                pl, pr = same_pads(iw, kw, sw, dw)
            else:
                pt = pb = pl = pr = 0
            args = [name(ins[0]) if ins[0] not in consts else operand(ins[0]), const(weights, "w")]
            if b is not None:
                args.append(const(b, "b"))
            target = activation(out, fused)
            nodes.append(helper.make_node("Conv", args, [target], kernel_shape=[kh, kw], strides=[sh, sw],
                                          dilations=[dh, dw], pads=[pt, pl, pb, pr], group=group))
        elif code == CUSTOM and custom == "Convolution2DTransposeBias":
            w = consts[ins[1]].astype(np.float32)  # O, H, W, I
            b = consts[ins[2]].astype(np.float32)
            raw = r.bytes(op, 5)
            padding, sw, sh = np.frombuffer(raw[:12], dtype=np.int32)
            kh, kw = w.shape[1], w.shape[2]
            _, ih, iw, _ = tensors[ins[0]]["shape"]
            _, oh, ow, _ = tensors[outs[0]]["shape"]
            th = max((ih - 1) * sh + kh - oh, 0)
            tw = max((iw - 1) * sw + kw - ow, 0)
            nodes.append(helper.make_node("ConvTranspose", [name(ins[0]), const(w.transpose(3, 0, 1, 2), "w"), const(b, "b")],
                                          [out], kernel_shape=[int(kh), int(kw)], strides=[int(sh), int(sw)],
                                          pads=[th // 2, tw // 2, th - th // 2, tw - tw // 2]))
        elif code in (ADD, MUL):
            fused = r.scalar(opts, 0, N.Int8Flags) if opts else 0
            target = activation(out, fused)
            nodes.append(helper.make_node("Add" if code == ADD else "Mul", [operand(ins[0]), operand(ins[1])], [target]))
        elif code == RELU:
            nodes.append(helper.make_node("Relu", [name(ins[0])], [out]))
        elif code == LOGISTIC:
            nodes.append(helper.make_node("Sigmoid", [name(ins[0])], [out]))
        elif code == HARD_SWISH:
            gate = out + "_gate"
            nodes.append(helper.make_node("HardSigmoid", [name(ins[0])], [gate], alpha=1.0 / 6, beta=0.5))
            nodes.append(helper.make_node("Mul", [name(ins[0]), gate], [out]))
        elif code == MEAN:
            axes = list(consts[ins[1]].reshape(-1))
            keep = r.scalar(opts, 0, N.BoolFlags) if opts else False
            if sorted(axes) != [1, 2] or not keep:
                raise SystemExit("unsupported MEAN over %s keep_dims=%s" % (axes, keep))
            nodes.append(helper.make_node("GlobalAveragePool", [name(ins[0])], [out]))
        elif code == AVERAGE_POOL_2D:
            padding = r.scalar(opts, 0, N.Int8Flags)
            sw, sh = r.scalar(opts, 1, N.Int32Flags), r.scalar(opts, 2, N.Int32Flags)
            fw, fh = r.scalar(opts, 3, N.Int32Flags), r.scalar(opts, 4, N.Int32Flags)
            fused = r.scalar(opts, 5, N.Int8Flags)
            _, ih, iw, _ = tensors[ins[0]]["shape"]
            if padding == 0:
                pt, pb = same_pads(ih, fh, sh)
                pl, pr = same_pads(iw, fw, sw)
            else:
                pt = pb = pl = pr = 0
            target = activation(out, fused)
            nodes.append(helper.make_node("AveragePool", [name(ins[0])], [target], kernel_shape=[fh, fw],
                                          strides=[sh, sw], pads=[pt, pl, pb, pr], count_include_pad=0))
        elif code == RESIZE_BILINEAR:
            align = r.scalar(opts, 2, N.BoolFlags) if opts else False
            half = r.scalar(opts, 3, N.BoolFlags) if opts else False
            _, ih, iw, _ = tensors[ins[0]]["shape"]
            _, oh, ow, _ = tensors[outs[0]]["shape"]
            mode = "align_corners" if align else ("half_pixel" if half else "asymmetric")
            scales = np.array([1, 1, oh / ih, ow / iw], dtype=np.float32)
            nodes.append(helper.make_node("Resize", [name(ins[0]), const(np.array([], np.float32), "roi"),
                                                     const(scales, "scales")], [out], mode="linear",
                                          coordinate_transformation_mode=mode))
        else:
            raise SystemExit("unsupported operator %d %s" % (code, custom))

    def value_info(i):
        n, h, w, c = tensors[i]["shape"]
        return helper.make_tensor_value_info(name(i), TensorProto.FLOAT, [n, c, h, w])

    g = helper.make_graph(nodes, "selfie_segmentation", [value_info(i) for i in inputs],
                          [value_info(i) for i in outputs], inits)
    m = helper.make_model(g, opset_imports=[helper.make_opsetid("", 11)], producer_name="vantory")
    m.ir_version = 6
    onnx.checker.check_model(m)
    onnx.save(m, dst)


if __name__ == "__main__":
    convert(sys.argv[1], sys.argv[2])
