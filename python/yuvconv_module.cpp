// The yuvconv Python module (yuvconv._yuvconv): the conversion unit on ints and
// on NumPy arrays, read in place through their strides, a thin layer over the
// C++ library with the GIL released while it works. Arguments are checked
// here, so that a wrong one is a TypeError or ValueError that names it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "colour_conversion.h"
#include "entry_record.h"
#include "check/checker.h"
#include "check/files.h"
#include "check/reports.h"
#include "coverage_bins.h"
#include "entry_stream.h"
#include "gen/files.h"
#include "gen/gen.h"
#include "driver.h"
#include "named_descriptor.h"
#include "yuvconv/yuvconv_version.h"

namespace py = pybind11;

namespace {

// The bare class name of the object, such as float or list, for the TypeError messages of the
// argument checks below.
std::string type_name(const py::handle& object) {
    return py::str(py::type::handle_of(object).attr("__name__"));
}

std::string dtype_name(const py::dtype& type) { return py::str(type.attr("name")); }

// Spells a shape as Python prints a tuple: (1080, 1920, 3), with the lone trailing comma for one
// dimension, (3,), and () for none. The dimension count is a parameter so that rgb_to_yuv can
// print rgb's shape without its last axis.
std::string shape_text(const py::ssize_t* shape, py::ssize_t ndim) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < ndim; ++d) text += (d ? ", " : "") + std::to_string(shape[d]);
    return text + (ndim == 1 ? ",)" : ")");
}
std::string shape_text(const py::array& array) { return shape_text(array.shape(), array.ndim()); }

// A component from a Python int (bool and NumPy integers too): 0 to 255, or a
// ValueError; never wrapped to its low byte.
std::uint8_t component(py::handle arg, const char* name) {
    // PyNumber_Index takes whatever has __index__ and refuses floats, so 1.0 is a TypeError here
    // and is not rounded. It returns a new reference, dropped once the value is out and before the
    // range check, so the ValueError path leaks nothing. Its own error is cleared so that the
    // message naming the argument replaces it.
    PyObject* index = PyNumber_Index(arg.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an int, not " + type_name(arg));
    }
    int overflow = 0;
    // An int too large for a C long, such as 2**100, sets overflow and raises nothing, so it ends
    // in the same ValueError as 256 or -1. Without the overflow test the returned -1 would be
    // caught only by the sign check.
    const long value = PyLong_AsLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow != 0 || value < 0 || value > 255)
        throw py::value_error(std::string(name) + " must be in 0..255, got " +
                              std::string(py::repr(arg)));
    return static_cast<std::uint8_t>(value);
}

// An ndarray for arg: arrays as they are, other objects (the buffer protocol,
// __array_interface__, lists) through numpy.asarray, which reads buffers in
// place.
py::array as_array(py::handle arg, const char* name) {
    // Borrowed, not copied: the result shares the caller's memory and holds one more reference to
    // it, so strides and byte order arrive here as the caller made them.
    if (py::isinstance<py::array>(arg)) return py::reinterpret_borrow<py::array>(arg);
    try {
        // Whatever Python error the import or asarray raises is replaced by one TypeError naming
        // the argument. The dtype is not forced here: the callers check it, so a wrong one is
        // refused and not silently converted.
        return py::module_::import("numpy").attr("asarray")(arg);
    } catch (py::error_already_set&) {
        throw py::type_error(std::string(name) + " must be a numpy.ndarray, not " + type_name(arg));
    }
}

// One axis of the walk over the leading dimensions: its length and the steps,
// in bytes, that it takes through the input, the flags and the output.
struct axis {
    // Steps are signed byte strides: negative for a reversed view, 0 for a broadcast axis, and
    // flag_step is also 0 when there are no flags.
    py::ssize_t size, rgb_step, flag_step, out_step;
};

// The leading axes, outermost first, with axes of length 1 dropped and each
// pair that walks like one axis merged, so that a contiguous image is one run.
std::vector<axis> leading_axes(const py::array& rgb, const py::array* flags) {
    // The output is packed, so its innermost step is the 3 bytes of one pixel, and each axis
    // further out steps by the product of the sizes inside it. The loop starts at ndim - 2, since
    // the last axis holds the channels, and goes outward.
    py::ssize_t out_step = 3;
    std::vector<axis> reversed;
    for (py::ssize_t d = rgb.ndim() - 2; d >= 0; --d) {
        const axis a{rgb.shape(d), rgb.strides(d), flags ? flags->strides(d) : 0, out_step};
        out_step *= a.size;
        // An axis of length 1 is never stepped along, so its stride means nothing; kept, it could
        // only stop its neighbours from merging.
        if (a.size == 1) continue;
        if (!reversed.empty()) {
            axis& inner = reversed.back();
            // An outer axis merges when one of its steps equals a full pass over the inner one, in
            // the input, the flags and the output alike. A packed 1080x1920 image has an inner
            // axis of 1920 with step 3 and an outer step of 5760 = 3 * 1920, so it becomes one run
            // of 2073600 pixels. Flags broadcast along each row have inner step 0 and an outer
            // step that is not 0, which keeps the rows apart.
            if (a.rgb_step == inner.rgb_step * inner.size &&
                a.flag_step == inner.flag_step * inner.size && a.out_step == inner.out_step * inner.size) {
                inner.size *= a.size;
                continue;
            }
        }
        reversed.push_back(a);
    }
    // Collected innermost first, handed back outermost first, the order in which convert_axes
    // descends.
    return {reversed.rbegin(), reversed.rend()};
}

// One run of pixels: the innermost axis. Flag bytes are the low bytes of
// the flags, or none (every pixel converted).
void convert_run(const std::uint8_t* rgb, py::ssize_t rgb_step, py::ssize_t channel_step,
                 const std::uint8_t* flag, py::ssize_t flag_step, std::uint8_t* out,
                 py::ssize_t count) {
    using yuvconv::output_for;
    // Only packed R, G, B without flags comes this way. A view with reversed channels has
    // channel_step -1, and a column slice has a larger rgb_step; both take the general loop, which
    // gives the same values.
    if (flag == nullptr && rgb_step == 3 && channel_step == 1) {
        // Packed pixels, the common case: with steps the compiler sees and the
        // output known apart from the input it vectorizes (2.7 ms a 1920x1080
        // frame against 4.0 ms for the loop below).
        const std::uint8_t* __restrict from = rgb;
        // The no-overlap promise holds because out is the array that rgb_to_yuv has just
        // allocated. A caller that passed an output overlapping the input would break it.
        std::uint8_t* __restrict to = out;
        for (py::ssize_t i = 0; i < count; ++i) {
            const auto t = output_for(1, from[3 * i], from[3 * i + 1], from[3 * i + 2]);
            to[3 * i] = t.y, to[3 * i + 1] = t.u, to[3 * i + 2] = t.v;
        }
        return;
    }
    // The general loop addresses the channels relative to R, so a negative channel_step reads
    // backwards from it. The output is always packed, hence the fixed step of 3.
    for (py::ssize_t i = 0; i < count; ++i, rgb += rgb_step, out += 3) {
        // No flags means that every pixel counts as set. The byte goes to output_for as it is, so
        // a flag byte such as 0x02 is passed on and not reduced to 1.
        const std::uint8_t set = flag ? *flag : 1;
        const auto t = output_for(set, rgb[0], rgb[channel_step], rgb[2 * channel_step]);
        out[0] = t.y, out[1] = t.u, out[2] = t.v;
        if (flag) flag += flag_step;
    }
}

// Descends one axis per call, from axes[at] inward, and hands the innermost axis to convert_run in
// one piece. The recursion is therefore only as deep as the number of axes left after merging.
void convert_axes(const std::vector<axis>& axes, std::size_t at, const std::uint8_t* rgb,
                  py::ssize_t channel_step, const std::uint8_t* flag, std::uint8_t* out) {
    // No axes remain when every leading axis has length 1 or there is none, as for shape (3,):
    // there is exactly one pixel, and the steps given here are never used to reach a second.
    if (axes.empty()) return convert_run(rgb, 3, channel_step, flag, 0, out, 1);
    const axis& a = axes[at];
    if (at + 1 == axes.size())
        return convert_run(rgb, a.rgb_step, channel_step, flag, a.flag_step, out, a.size);
    for (py::ssize_t i = 0; i < a.size; ++i) {
        // A null flag pointer has to stay null on the way down: adding an offset to it would make
        // convert_run take it for real flags and read from it.
        convert_axes(axes, at + 1, rgb + i * a.rgb_step, channel_step,
                     flag ? flag + i * a.flag_step : nullptr, out + i * a.out_step);
    }
}

// Looks at the first byte in memory of a 16-bit 1, which is 1 only where the low byte comes first.
bool little_endian_host() {
    const std::uint16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// Checks both arguments and reads their shapes, strides and pointers while the GIL is held, then
// walks raw memory without it. The local array objects keep the input and flag buffers alive until
// the walk is over.
py::array rgb_to_yuv(py::handle rgb_arg, py::handle flags_arg) {
    const py::array rgb = as_array(rgb_arg, "rgb");
    const py::dtype rgb_type = rgb.dtype();
    // Kind and size are tested together: int8 and bool also have one-byte items, but their kinds
    // are i and b, and they are refused.
    if (rgb_type.kind() != 'u' || rgb_type.itemsize() != 1)
        throw py::type_error("rgb must have dtype uint8, not " + dtype_name(rgb_type) +
                             " (numpy.asarray(rgb, dtype=numpy.uint8) converts it)");
    // The dimension count is tested first, because a 0-dimensional array has no last axis to ask
    // for.
    if (rgb.ndim() < 1 || rgb.shape(rgb.ndim() - 1) != 3)
        throw py::value_error("rgb must have shape (..., 3), not " + shape_text(rgb));

    // Kept outside the block below, since flag_bytes points into this array's memory, which may
    // belong to a temporary that numpy.asarray made.
    std::optional<py::array> flags;
    const std::uint8_t* flag_bytes = nullptr;
    if (!flags_arg.is_none()) {
        flags = as_array(flags_arg, "flags");
        const py::dtype flag_type = flags->dtype();
        const char kind = flag_type.kind();
        if (kind != 'u' && kind != 'i' && kind != 'b')
            throw py::type_error("flags must have an integer dtype, not " +
                                 dtype_name(flag_type));
        // The shapes must match exactly, nothing is broadcast here: rgb of shape (2, 4, 3) needs
        // flags of shape (2, 4), and a single colour of shape (3,) takes a 0-dimensional flag,
        // which a plain int becomes.
        bool same_shape = flags->ndim() == rgb.ndim() - 1;
        for (py::ssize_t d = 0; same_shape && d < flags->ndim(); ++d)
            same_shape = flags->shape(d) == rgb.shape(d);
        if (!same_shape)
            throw py::value_error("flags must have shape " + shape_text(rgb.shape(), rgb.ndim() - 1) +
                                  " (rgb's less its last axis), not " + shape_text(*flags));
        // The low byte of each flag, whatever its width and byte order.
        const char order = flag_type.attr("byteorder").cast<std::string>()[0];
        // NumPy marks native order with = and one-byte items with |, so both follow the host. A
        // big-endian int32 has its low byte at offset 3, a little-endian one at offset 0, and for
        // one-byte items the two offsets are the same. The strides then step from low byte to low
        // byte.
        const bool little = order == '<' || (order != '>' && little_endian_host());
        flag_bytes = static_cast<const std::uint8_t*>(flags->data()) +
                     (little ? 0 : flag_type.itemsize() - 1);
    }

    std::vector<py::ssize_t> shape(rgb.shape(), rgb.shape() + rgb.ndim());
    // A new C-contiguous array, which is what leading_axes assumes when it works out the output
    // steps.
    py::array_t<std::uint8_t> out(shape);
    const std::vector<axis> axes = leading_axes(rgb, flags ? &*flags : nullptr);
    const auto* in = static_cast<const std::uint8_t*>(rgb.data());
    // The distance in bytes between R, G and B of one pixel; it need not be 1, for example in a
    // transposed planar image.
    const py::ssize_t channel_step = rgb.strides(rgb.ndim() - 1);
    std::uint8_t* const out_data = out.mutable_data();
    // With an axis of length 0 there is no pixel, and the empty array goes back with the same
    // shape as rgb.
    if (out.size() != 0) {
        // From here to the end of the block no Python object may be touched; the walk gets only
        // pointers and the plain axis structs, all read beforehand.
        py::gil_scoped_release unlocked;
        convert_axes(axes, 0, in, channel_step, flag_bytes, out_data);
    }
    return out;
}

// A path (str, bytes or os.PathLike) as the bytes the system takes.
py::bytes fs_path(py::handle path) {
    // os.fsencode raises its own TypeError for something that is not a path. The callers keep the
    // returned bytes object in a local for as long as they use its character pointer, also while
    // the GIL is released.
    py::bytes bytes = py::module_::import("os").attr("fsencode")(path);
    const char* const text = PyBytes_AS_STRING(bytes.ptr());
    // The system's calls stop at the first null byte, so a path such as "a\0b" (strlen 1, size 3)
    // would silently name the file "a".
    if (std::strlen(text) != static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())))
        throw py::value_error("embedded null byte in a path");
    return bytes;
}

// OSError(errno, text, path[, path2]), as the os module raises it: the
// constructor picks the subclass (FileNotFoundError, IsADirectoryError, ...).
[[noreturn]] void raise_os_error(int error, const py::object& text, const py::object& path,
                                 const py::object& path2 = py::none()) {
    // The fourth argument is the Windows error number, None here, and is there only so that the
    // second path can be given fifth. With path2 left as None the exception simply has no second
    // filename.
    const py::object exception =
        py::reinterpret_borrow<py::object>(PyExc_OSError)(error, text, path, py::none(), path2);
    // The type is taken from the object made, not PyExc_OSError: for ENOENT the constructor has
    // returned a FileNotFoundError. error_already_set then picks up the error just set, and
    // guarded gives it back to Python.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

// Encodes both paths, runs the conversion without the GIL, and turns its file_result into None or
// an OSError carrying the path objects as the caller passed them, not their encoded bytes.
py::none convert_list(py::handle infile, py::handle outfile) {
    // str, bytes or os.PathLike, as open() takes them.
    const py::module_ os = py::module_::import("os");
    const py::bytes in_path = fs_path(infile), out_path = fs_path(outfile);
    const char* const in = PyBytes_AS_STRING(in_path.ptr());
    const char* const out = PyBytes_AS_STRING(out_path.ptr());

    yuvconv::file_result result;
    {
        // The pointers in and out stay valid without the GIL, because in_path and out_path hold
        // the bytes objects, which never change.
        py::gil_scoped_release unlocked;
        result = yuvconv::convert_files(in, out);
    }
    using yuvconv::file_result;
    // same_file is tested apart from the other failures because its errno is chosen here, EINVAL,
    // and it names both paths. Other failures carry their own errno and name the one side where
    // they happened.
    if (result.what == file_result::ok) return py::none();
    const py::object in_object = py::reinterpret_borrow<py::object>(infile);
    const py::object out_object = py::reinterpret_borrow<py::object>(outfile);
    if (result.what == file_result::same_file)
        raise_os_error(EINVAL, py::str("input and output are the same file"), in_object, out_object);
    raise_os_error(result.error, os.attr("strerror")(result.error),
                   result.where == file_result::input ? in_object : out_object);
}

// ---- check: the checker's comparison of a results file with a stimulus list.

// The result types: tuples with named fields, as os.stat_result is, made when
// the module is loaded. Each is its fields, its name and its docstring.
struct record_type {
    // desc points into this vector's storage, so a record_type must stay where it was constructed:
    // a copy's desc would still point at the fields of the original.
    std::vector<PyStructSequence_Field> fields;
    PyStructSequence_Desc desc;
    PyTypeObject* type = nullptr;

    record_type(const char* name, const char* doc, std::vector<PyStructSequence_Field> f)
        : fields(std::move(f)) {
        // The count is taken before the null terminator is appended, so each field is also a tuple
        // item and the terminator is not. The pointer in desc is taken after the append, which may
        // move the vector's storage.
        const int count = static_cast<int>(fields.size());
        fields.push_back({nullptr, nullptr});
        desc = {name, doc, fields.data(), count};
    }
    // Makes the Python type from desc. It is separate from the constructor because these objects
    // are globals, built as the library is loaded, and the constructor makes no Python call.
    void make(py::module_& m, const char* attribute) {
        type = PyStructSequence_NewType(&desc);
        if (type == nullptr) throw py::error_already_set();
        // The temporary object owns the reference from PyStructSequence_NewType and gives it up
        // again; the module holds its own. So type is a borrowed pointer that relies on the
        // module's attribute.
        m.add_object(attribute, py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(type)));
    }
    // Builds one record. The values must come in the order of the fields and be as many: nothing
    // here checks it, and a slot that gets no value stays null.
    py::object operator()(std::initializer_list<py::object> values) const {
        PyObject* record = PyStructSequence_New(type);
        if (record == nullptr) throw py::error_already_set();
        Py_ssize_t i = 0;
        // PyStructSequence_SetItem takes over a reference, while the list's elements still own
        // theirs, hence the extra one for each value.
        for (const py::object& value : values) PyStructSequence_SetItem(record, i++, value.inc_ref().ptr());
        return py::reinterpret_steal<py::object>(record);
    }
};

// check_result_object fills this by position, with 17 values for the 17 fields. A field added,
// dropped or moved here needs the same change in the list there, or later values land under wrong
// names.
record_type check_result_type{
    "yuvconv.CheckResult",
    "The outcome of yuvconv.check, a tuple with named fields: passed says whether the\n"
    "results are right; the counts, the mismatches as Mismatch records, each\n"
    "component's statistics and likely cause, and the report as yuvconv-check writes it.",
    {{"passed", "True when every entry matches (within the tolerance) and both files have as "
                "many entries"},
     {"summary", "the summary line, as yuvconv-check ends with it"},
     {"compared", "entries compared: pairs of a stimulus entry and a result"},
     {"mismatch_count", "entries that differ beyond the tolerance, all of them"},
     {"mismatches_converted", "of those, entries whose flag is set"},
     {"mismatches_passed_through", "and entries whose flag is clear"},
     {"within_tolerance", "entries that differ, each component by no more than the tolerance"},
     {"tolerance", "the tolerance of (Y, U, V)"},
     {"mismatches", "the first max_mismatches mismatches, as Mismatch records"},
     {"leftover", "None, or \"stimulus\" or \"results\": the file with entries left over"},
     {"leftover_count", "the entries of that file with no partner"},
     {"leftover_line", "the line of the first of them, in its own file"},
     {"components", "{\"Y\": ComponentStats, \"U\": ..., \"V\": ...}: the differences and causes"},
     {"causes_tried_on", "the entries that the likely causes were tried on"},
     {"shift", "None, or a Shift: the results are the expected values shifted"},
     {"readmemh", "the stimulus lines that $readmemh reads otherwise than yuvconv, as "
                  "ReadmemhNote records"},
     {"report", "the mismatch lines and the summary, as yuvconv-check writes them"}}};

// Filled by position in check_result_object, one record for each mismatch kept. input is a tuple
// of four ints, and expected and got both come from yuv_of.
record_type mismatch_type{
    "yuvconv.Mismatch",
    "One mismatch of yuvconv.check: where it is, the entry that went in, the values.",
    {{"results_line", "the line of the results file, from 1"},
     {"stimulus_line", "the stimulus line of the entry"},
     {"input", "the entry that went in: (flag, r, g, b), the flag with all its 32 bits"},
     {"expected", "the model's (y, u, v)"},
     {"got", "the result's (y, u, v); None for a component with an unknown (x or z) digit"},
     {"line", "the mismatch as yuvconv-check lists it"}}};

// One record for each of Y, U and V, filled by position in check_result_object. The field failing
// takes its value from the statistic named beyond there.
record_type component_stats_type{
    "yuvconv.ComponentStats",
    "The differences (result less expected) of one component over the entries where it\n"
    "differs, and the faults of the conversion that explain them.",
    {{"differ", "entries where the component differs, unknown digits included"},
     {"failing", "of those, entries beyond the tolerance or unknown"},
     {"converted", "of those, entries whose flag is set"},
     {"passed_through", "and entries whose flag is clear"},
     {"unknown", "entries with an x or z digit in the component"},
     {"histogram", "entries by difference: (<=-4, -3, -2, -1, +1, +2, +3, >=+4)"},
     {"largest", "the first difference of the largest size, 0 when none"},
     {"mean", "the mean of the known differences"},
     {"explained_by", "the names of the known faults that explain every mismatch"},
     {"cause", "the cause line as yuvconv-check writes it, \"\" without a mismatch"}}};

// Made only when the check found a shift; otherwise the shift field of CheckResult is None and no
// such record exists.
record_type shift_type{
    "yuvconv.Shift",
    "Results that are the expected values shifted: result i + by holds the value of\n"
    "stimulus entry i from the lines named on.",
    {{"by", "+1: the results have one entry too many first; -1: one too few"},
     {"stimulus_line", "the first pair that the shift matches: its stimulus line"},
     {"results_line", "and its results line"},
     {"matched", "pairs that match with the shift, from there on"},
     {"compared", "pairs compared with the shift"}}};

// One record for each kind of line that occurs at least once in the stimulus; lines is their
// count, not a list of line numbers.
record_type readmemh_type{
    "yuvconv.ReadmemhNote",
    "Stimulus lines of one kind that Verilog's $readmemh reads otherwise than yuvconv.",
    {{"description", "what the lines are, and what $readmemh does with them"},
     {"lines", "the lines of the kind"},
     {"first_line", "the first of them"},
     {"first_mismatch_here", "True when the first mismatch is on that line"}}};

using yuvconv::fd_source;

// The report, in memory.
class text_sink final : public yuvconv::byte_sink {
public:
    // Takes the whole buffer each time, so a writer never sees a short write or an error code from
    // it. It runs while the GIL is released and therefore touches only a std::string.
    ssize_t write(const void* buffer, std::size_t length) override {
        text.append(static_cast<const char*>(buffer), length);
        return static_cast<ssize_t>(length);
    }
    std::string text;
};

// Reads an int from 0 to 2**64 - 1 for the count-like options. The callers deal with None
// beforehand; passed in here it would be a TypeError.
std::uint64_t count_arg(py::handle arg, const char* name) {
    PyObject* index = PyNumber_Index(arg.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an int or None, not " + type_name(arg));
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The error state decides, not the value: a failed conversion returns the same number as a
    // valid 2**64 - 1. A negative or larger int raises OverflowError inside, which becomes a
    // ValueError naming the argument and its range.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(name) + " must be in 0.." + std::to_string(UINT64_MAX) +
                              ", got " + std::string(py::repr(arg)));
    }
    return value;
}

// The tolerance: one int for all three components, or (y, u, v).
void tolerance_arg(py::handle arg, std::uint8_t tolerance[3]) {
    // An int is tried first and spreads over the three components: 2 becomes 2, 2, 2, while (1, 0,
    // 2) sets each on its own.
    if (PyIndex_Check(arg.ptr())) {
        tolerance[0] = tolerance[1] = tolerance[2] = component(arg, "tolerance");
        return;
    }
    // str and bytes are sequences to Python as well, so they are refused by name: the three items
    // of b"\x01\x02\x03" are ints and would otherwise pass as a tolerance.
    if (!PySequence_Check(arg.ptr()) || PyUnicode_Check(arg.ptr()) || PyBytes_Check(arg.ptr()))
        throw py::type_error("tolerance must be an int or a sequence (y, u, v), not " + type_name(arg));
    const Py_ssize_t size = PySequence_Size(arg.ptr());
    // A negative size means that the object's own length method raised; that error is passed on
    // unchanged.
    if (size < 0) throw py::error_already_set();
    if (size != 3)
        throw py::value_error("tolerance must be a sequence of 3 (y, u, v), got " + std::to_string(size) +
                              " items");
    const py::sequence values = py::reinterpret_borrow<py::sequence>(arg);
    // Each item goes through the same 0 to 255 check as a colour component, under the name
    // tolerance.
    for (int c = 0; c < 3; ++c) tolerance[c] = component(values[c], "tolerance");
}

// Used for expected and got values alike. A result with an unknown digit in U alone, such as
// 51_x0_f0, becomes (81, None, 240): the known components keep their values.
py::tuple yuv_of(const yuvconv::check::result_value& v) {
    py::tuple t(3);
    for (int c = 0; c < 3; ++c)
        t[c] = yuvconv::check::component_known(v, c) ? py::object(py::int_(yuvconv::check::component(v, c)))
                                                       : py::object(py::none());
    return t;
}

// Drops the newlines that end a line formatted for the report, so "ab\n" of length 3 gives "ab".
// The length is passed on, so the buffer needs no terminator.
py::str text_of(const char* text, std::size_t length) {
    while (length && text[length - 1] == '\n') --length;
    return py::str(text, length);
}

// Turns the finished check into Python objects. It makes Python calls throughout, so it must run
// with the GIL held, after the comparison's block has ended.
py::object check_result_object(const yuvconv::check::check_result& r, const std::string& report) {
    using namespace yuvconv::check;
    py::list mismatches;
    for (const mismatch_record& m : r.first) {
        char line[max_mismatch_line];
        // format_mismatch fills line and returns its length within the argument list. The order of
        // evaluation does not matter, since text_of reads the buffer only after both arguments are
        // ready.
        mismatches.append(mismatch_type({py::int_(m.results_line), py::int_(m.stimulus_line),
                                         py::make_tuple(m.flag, m.r, m.g, m.b), yuv_of(m.expected),
                                         yuv_of(m.got), text_of(line, format_mismatch(m, line))}));
    }
    py::dict components;
    for (int c = 0; c < 3; ++c) {
        const component_stats& s = r.stats[c];
        py::tuple histogram(component_stats::buckets);
        for (int b = 0; b < component_stats::buckets; ++b) histogram[b] = py::int_(s.histogram[b]);
        py::list explained;
        // A bit mask: bit i stands for variant i, so binary 101 lists the names of variants 0 and
        // 2.
        const std::uint64_t named = r.causes.explained_by(c);
        for (std::size_t i = 0; i < cause_finder::variant_count; ++i)
            if (named >> i & 1) explained.append(py::str(cause_finder::variant_name(i)));
        // The length used from this buffer is capped at its size below, so a larger returned
        // length cannot make text_of read past its end.
        std::vector<char> cause(cause_finder::max_line);
        const std::size_t n = r.causes.format_component(c, cause.data(), cause.size());
        // The key is the letter at index c, Y, U or V. The ten values follow the field order of
        // component_stats_type.
        components[py::str(std::string(1, "YUV"[c]))] = component_stats_type(
            {py::int_(s.differ), py::int_(s.beyond), py::int_(s.converted), py::int_(s.passed_through),
             py::int_(s.unknown), histogram, py::int_(s.largest), py::float_(s.mean()),
             py::tuple(explained), text_of(cause.data(), std::min(n, cause.size()))});
    }
    // Stays None unless a shift was found, so a caller can test the field itself.
    py::object shift = py::none();
    if (r.shift.found)
        shift = shift_type({py::int_(r.shift.by), py::int_(r.shift.stimulus_line),
                            py::int_(r.shift.results_line), py::int_(r.shift.matched),
                            py::int_(r.shift.compared)});
    py::list readmemh;
    for (unsigned k = 0; k < readmemh_kind_count; ++k) {
        // A kind without lines leaves no note. For the others, bit k of the mask says whether the
        // first mismatch falls on the first line of kind k.
        if (r.readmemh[k].count == 0) continue;
        readmemh.append(readmemh_type({py::str(readmemh_lines::description(static_cast<readmemh_kind>(k))),
                                       py::int_(r.readmemh[k].count), py::int_(r.readmemh[k].first_line),
                                       py::bool_(r.first_mismatch_at_readmemh >> k & 1)}));
    }
    char summary[max_summary_line];
    // Stays null when neither file has entries left over, which becomes None in the record below.
    const char* leftover = r.leftover == check_result::stimulus_left  ? "stimulus"
                           : r.leftover == check_result::results_left ? "results"
                                                                      : nullptr;
    return check_result_type(
        {py::bool_(r.what == check_result::same), text_of(summary, format_summary_line(r, summary)),
         py::int_(r.compared), py::int_(r.mismatches), py::int_(r.mismatches_converted),
         py::int_(r.mismatches_passed_through), py::int_(r.within_tolerance),
         py::make_tuple(r.tolerance[0], r.tolerance[1], r.tolerance[2]), mismatches,
         leftover ? py::object(py::str(leftover)) : py::object(py::none()), py::int_(r.leftover_count),
         py::int_(r.leftover_line), components, py::int_(r.causes.entries()), shift, py::tuple(readmemh),
         py::str(report)});
}

// The check's options beyond the files, as the program names them.
struct check_args {
    // Borrowed handles: the arguments of the Python call keep the objects alive, and
    // check_function holds the default tolerance, until check returns.
    py::handle max_mismatches, tolerance, quiet, junit, json;
};

// A report named: the argument, its path, and the kind of file it is kept as
// once written.
struct named_report {
    // path owns the encoded bytes whose pointer is read while the GIL is released. Code running
    // without the GIL must walk these by reference, because a copy would change a Python reference
    // count.
    py::handle arg;
    py::bytes path;
    yuvconv::check::kept_kind kind;
};

// The refusal of a report that would overwrite a kept file, as the os module
// raises such an error: OSError(EINVAL, text, the report's path, the kept one).
[[noreturn]] void raise_overwriting(const named_report& report, yuvconv::check::kept_kind kept,
                                    py::handle stimulus, py::handle results, py::handle junit) {
    using namespace yuvconv::check;
    // The JUnit report is written before the JSON one, so a kept file that is neither list is
    // taken to be the JUnit report, both in this text and in the second path.
    const char* const text = kept == kept_stimulus ? "the report would overwrite the stimulus"
                             : kept == kept_results ? "the report would overwrite the results"
                                                    : "the report would overwrite the JUnit report";
    const py::handle other = kept == kept_stimulus ? stimulus : kept == kept_results ? results : junit;
    raise_os_error(EINVAL, py::str(text), py::reinterpret_borrow<py::object>(report.arg),
                   py::reinterpret_borrow<py::object>(other));
}

// Works in stages: the arguments are read, then the lists are opened, the report paths looked at
// and the lists compared without the GIL, then trouble is raised in order, and last the reports
// are written and the result built. Trouble is put into the named reports before it is raised.
py::object check(py::handle stimulus, py::handle results, const check_args& a) {
    const py::handle max_mismatches = a.max_mismatches, tolerance = a.tolerance;
    using namespace yuvconv::check;
    const py::module_ os = py::module_::import("os");
    const py::bytes stimulus_path = fs_path(stimulus), results_path = fs_path(results);
    const char* const stimulus_bytes = PyBytes_AS_STRING(stimulus_path.ptr());
    const char* const results_bytes = PyBytes_AS_STRING(results_path.ptr());
    check_options options;
    // Two separate bounds: kept limits the Mismatch records and max_listed the lines in the report
    // text. With max_mismatches=5 and quiet, 5 records are kept and no line is listed; with None
    // the records are unbounded.
    options.kept = std::numeric_limits<std::size_t>::max();
    if (!max_mismatches.is_none()) {
        options.max_listed = count_arg(max_mismatches, "max_mismatches");
        // The option is 64 bits wide; on a platform with a narrower size_t it is capped at the
        // largest value instead of losing its high bits.
        options.kept = static_cast<std::size_t>(
            std::min<std::uint64_t>(options.max_listed, std::numeric_limits<std::size_t>::max()));
    }
    tolerance_arg(tolerance, options.tolerance);
    // --quiet: the report lists no mismatch; the records are kept all the same.
    if (PyObject_IsTrue(a.quiet.ptr())) options.max_listed = 0;

    // The order counts: JUnit first, JSON second, as raise_overwriting relies on when it names the
    // file in the way.
    std::vector<named_report> reports;
    if (!a.junit.is_none()) reports.push_back({a.junit, fs_path(a.junit), kept_junit});
    if (!a.json.is_none()) reports.push_back({a.json, fs_path(a.json), kept_json});

    // Opened with the GIL released as well: opening a FIFO waits for its writer.
    text_sink report;
    // These are declared outside the block so that the outcome outlives it: exceptions are built
    // only after the GIL has been taken back. If the comparison never runs, r and closed keep
    // their initial values.
    check_result r;
    lists_error opened, closed;
    kept_files kept;
    const named_report* overwriting = nullptr;  // a report path that leads to a file read
    int overwritten = -1;
    {
        py::gil_scoped_release unlocked;
        lists l;
        opened = open_lists(stimulus_bytes, results_bytes, false, l);
        if (opened.what == lists_error::none) {
            // Made from the lists actually opened, so the report paths are held against those
            // files. kept_by gives an index into kept.kind, or a negative number when the path
            // leads to neither.
            kept = kept_files::of(l);
            for (const named_report& n : reports) {
                overwritten = kept.kept_by(PyBytes_AS_STRING(n.path.ptr()));
                if (overwritten >= 0) {
                    overwriting = &n;
                    break;
                }
            }
            fd_source stimulus_source(l.file[0].fd), results_source(l.file[1].fd);
            // A report path that leads to a list stops the run before an entry is compared or a
            // report is written; the exception follows once the GIL is back.
            if (!overwriting) {
                r = check_lists(stimulus_source, results_source, report, options);
                // The result of closing is asked for only after a clean comparison; otherwise the
                // earlier trouble is the one to raise, and closed stays empty.
                if (r.cause == check_result::no_trouble) closed = l.close();
            }
        }
    }
    // Decoded while the GIL is held, because trouble_reports uses these plain strings after
    // releasing it.
    const std::string stimulus_name = py::str(os.attr("fsdecode")(stimulus));
    const std::string results_name = py::str(os.attr("fsdecode")(results));
    const auto name_of = [&](const named_report& n) { return std::string(py::str(os.attr("fsdecode")(n.arg))); };
    // Trouble is written into the reports named, as the program does, so
    // that an earlier run's report never speaks for this one, and never
    // over a file read; a report that cannot be written leaves the error
    // raised as it is.
    const auto trouble_reports = [&](const std::string& message) {
        py::gil_scoped_release unlocked;
        // Identified afresh from the paths, because this also runs when opening the lists failed
        // and kept was never filled.
        kept_files inputs = kept_files::of_operands(stimulus_bytes, results_bytes, false);
        for (const named_report& n : reports) {
            const std::string text = n.kind == kept_junit
                                         ? junit_trouble_report(message, stimulus_name, results_name)
                                         : json_trouble_report(message, stimulus_name, results_name);
            write_report(PyBytes_AS_STRING(n.path.ptr()), text, inputs, n.kind, false);
        }
    };
    // Shared by failures to open, read and close. The report message begins with the file's name,
    // while the OSError carries the path as an argument of its own. The report has to come first,
    // since raise_os_error does not return.
    const auto raise_unusable = [&](const lists_error& e) {
        const bool on_stimulus = e.side == stimulus_side;
        trouble_reports((on_stimulus ? stimulus_name : results_name) + ": " + std::strerror(e.error));
        raise_os_error(e.error, os.attr("strerror")(e.error),
                       py::reinterpret_borrow<py::object>(on_stimulus ? stimulus : results));
    };
    // Trouble with opening comes before the other checks: kept, r and the report paths mean
    // something only when both lists were opened.
    switch (opened.what) {
    case lists_error::none:
        break;
    case lists_error::unusable:
        raise_unusable(opened);
        break;
    case lists_error::one_descriptor:
    case lists_error::one_pipe:
    case lists_error::one_open_file: {
        // No errno or single path describes this, so it is a ValueError; the same sentence goes
        // into the reports.
        const std::string message = std::string("stimulus and results cannot both be read from one ") +
                                    (opened.what == lists_error::one_pipe         ? "pipe"
                                     : opened.what == lists_error::one_descriptor ? "descriptor"
                                                                                  : "open file");
        trouble_reports(message);
        throw py::value_error(message);
    }
    }
    // Tested before r is looked at, since in this case the comparison was skipped and r says
    // nothing.
    if (overwriting) {
        trouble_reports(never_overwritten(name_of(*overwriting), kept.kind[overwritten]));
        raise_overwriting(*overwriting, kept.kind[overwritten], stimulus, results, a.junit);
    }
    switch (r.cause) {
    case check_result::stimulus_unreadable:
    case check_result::results_unreadable:
        // A failed read is put into the form of a failed open, with its side and errno, so that
        // both are reported and raised the same way.
        raise_unusable({lists_error::unusable,
                        r.cause == check_result::stimulus_unreadable ? stimulus_side : results_side, r.error});
        break;
    case check_result::results_malformed: {
        // Has the form file:line: reason, for example results.txt:12: followed by the reason.
        const std::string message = results_name + ":" + std::to_string(r.malformed.line) + ": " + r.malformed.reason;
        trouble_reports(message);
        throw py::value_error(message);
    }
    case check_result::output_failed:  // memory never fails to take a write
    case check_result::no_trouble: break;
    }
    if (closed.what != lists_error::none) raise_unusable(closed);
    // Reached only when both lists were read and closed without trouble. A mismatch is not an
    // error here: it goes into the reports and the result.
    for (const named_report& n : reports) {
        const std::string text = n.kind == kept_junit ? junit_report(r, stimulus_name, results_name)
                                                      : json_report(r, stimulus_name, results_name);
        report_outcome o;
        {
            py::gil_scoped_release unlocked;
            o = write_report(PyBytes_AS_STRING(n.path.ptr()), text, kept, n.kind, false);
        }
        // The earlier look at the paths knew only the two lists. A JSON path that leads to the
        // JUnit report shows up here, after that one was written. trouble_reports goes through the
        // named reports again, so a report already written is also turned to the trouble.
        if (o.kept >= 0) {
            trouble_reports(never_overwritten(name_of(n), kept.kind[o.kept]));
            raise_overwriting(n, kept.kind[o.kept], stimulus, results, a.junit);
        }
        if (o.error != 0) {
            // As open() raises it: the path as os.fspath gives it.
            trouble_reports(name_of(n) + ": " + std::strerror(o.error));
            raise_os_error(o.error, os.attr("strerror")(o.error), os.attr("fspath")(n.arg));
        }
    }
    return check_result_object(r, report.text);
}

// ---- generate and cover: yuvconv-gen's stimulus levels and coverage bins.

// The level options as yuvconv-gen takes them: None where not given.
struct level_args {
    // Borrowed handles, valid for the length of the call. None is kept apart from a given value,
    // so that generate can refuse an option that the level does not take.
    py::handle count, seed, per_bin, pass_through;
};

// Two checks in a row: pass_through=101 passes count_arg and is refused here with the range
// 0..100, while -1 is refused by count_arg already, with its wider range in the message.
std::uint64_t bounded_arg(py::handle arg, const char* name, std::uint64_t low, std::uint64_t high) {
    const std::uint64_t n = count_arg(arg, name);
    if (n < low || n > high)
        throw py::value_error(std::string(name) + " must be in " + std::to_string(low) + ".." +
                              std::to_string(high) + ", got " + std::string(py::repr(arg)));
    return n;
}

// Checks the options against the level before the output path is even encoded, so a wrong option
// leaves an existing output untouched.
py::none generate(py::handle level_arg, py::handle output, const level_args& a) {
    using namespace yuvconv::gen;
    if (!py::isinstance<py::str>(level_arg))
        throw py::type_error("level must be a str, not " + type_name(level_arg));
    const std::string level = py::str(level_arg);
    // Picks the writer by name. An unknown name leaves the pointer null, which is refused before
    // anything else is read.
    void (*write_level)(output_file&, const level_options&) = level == "exhaustive" ? write_exhaustive
                                                             : level == "corners"  ? write_corners
                                                             : level == "random"   ? write_random
                                                             : level == "ramps"    ? write_ramps
                                                                                   : nullptr;
    if (!write_level)
        throw py::value_error("unknown level '" + level + "': exhaustive, corners, random or ramps");
    // The options that the level takes, checked as the program checks them; the
    // list's heading names the program's command line that writes the same list.
    level_options options;
    std::string shown;
    // count has no default and must be given, whereas seed falls back to the value in
    // level_options. Both are always shown: count=5 with a seed of 1 gives " -n 5 --seed 1",
    // enough to write the same list again.
    if (level == "random") {
        if (a.count.is_none()) throw py::value_error("random needs count");
        options.count = count_arg(a.count, "count");
        if (!a.seed.is_none()) options.seed = count_arg(a.seed, "seed");
        shown += " -n " + std::to_string(options.count) + " --seed " + std::to_string(options.seed);
    } else if (!a.count.is_none() || !a.seed.is_none()) {
        throw py::value_error("count and seed go with random");
    }
    // The value in use is shown even when per_bin was not given, so the heading does not depend on
    // the reader knowing the default.
    if (level == "corners") {
        if (!a.per_bin.is_none())
            options.per_bin = static_cast<unsigned>(bounded_arg(a.per_bin, "per_bin", 1, 1000000));
        shown += " --per-bin " + std::to_string(options.per_bin);
    } else if (!a.per_bin.is_none()) {
        throw py::value_error("per_bin goes with corners");
    }
    if (!a.pass_through.is_none()) {
        options.pass_through = static_cast<unsigned>(bounded_arg(a.pass_through, "pass_through", 0, 100));
        // Only random may clear every flag; the other levels are refused at 100 and accept up to
        // 99.
        if (options.pass_through == 100 && level != "random")
            throw py::value_error("pass_through 100 leaves nothing converted: below 100 for " + level);
        shown += " --pass-through " + std::to_string(options.pass_through);
    }
    // Borrows the buffer of shown, so shown must not change after this line and must outlive the
    // call to write_into.
    options.command_line = shown.c_str();

    const py::bytes path = fs_path(output);
    yuvconv::gen::run_result r;
    {
        py::gil_scoped_release unlocked;
        r = yuvconv::gen::write_into(PyBytes_AS_STRING(path.ptr()), false, write_level, options);
    }
    // The output is the only file involved, so whatever failed is raised with its path.
    if (r.error.what != yuvconv::gen::files_error::none)
        raise_os_error(r.error.error, py::module_::import("os").attr("strerror")(r.error.error),
                       py::reinterpret_borrow<py::object>(output));
    return py::none();
}

// Filled by position at the end of cover, eight values for eight fields. bins is a dict and
// never_hit a tuple of names.
record_type coverage_type{
    "yuvconv.Coverage",
    "The coverage bins that a stimulus list hits, as yuvconv-gen --cover reports them.",
    {{"entries", "the data lines' entries"},
     {"converted", "of them, entries whose flag is set"},
     {"passed_through", "and entries whose flag is clear"},
     {"bins", "{name: CoverageBin}, in the order of the coverage table"},
     {"hit", "the reachable bins hit"},
     {"reachable", "the bins that some entry can hit"},
     {"never_hit", "the names of the reachable bins not hit"},
     {"all_hit", "True when every reachable bin is hit (--require-all passes)"}}};

// One record per bin, made in cover's loop. A bin that no entry can hit is included too, with
// reachable False.
record_type coverage_bin_type{
    "yuvconv.CoverageBin",
    "One coverage bin: a place of the arithmetic where conversion hardware breaks.",
    {{"hits", "the entries that fall in it"},
     {"reachable", "whether some entry can fall in it at all"},
     {"description", "what it asks of an entry"}}};

// Opens and counts without the GIL, keeping only an errno and the counts, then builds the Python
// objects once the GIL is back.
py::object cover(py::handle stimulus) {
    using namespace yuvconv::coverage;
    const py::bytes path = fs_path(stimulus);
    bin_counts counts;
    int error = 0;
    {
        py::gil_scoped_release unlocked;
        yuvconv::gen::files in;
        // The null output path asks for the input alone. Failures to open and to read both end in
        // error, because both are raised with the same path.
        const yuvconv::gen::files_error opened = yuvconv::gen::open_files(PyBytes_AS_STRING(path.ptr()), nullptr,
                                                                          false, in);
        if (opened.what != yuvconv::gen::files_error::none) {
            error = opened.error;
        } else {
            fd_source source(in.in.fd);
            error = yuvconv::gen::count_bins(source, counts).error;
        }
    }
    if (error != 0)
        raise_os_error(error, py::module_::import("os").attr("strerror")(error),
                       py::reinterpret_borrow<py::object>(stimulus));

    py::dict bins_by_name;
    py::list never_hit;
    std::size_t reachable_count = 0, hit = 0;
    for (std::size_t i = 0; i < bin_count; ++i) {
        const coverage_bin& bin = bins()[i];
        const bool reachable = reachable_bins()[i];
        // The dict keeps the order of insertion, which is the order of the table. Unreachable bins
        // are entered here, then skipped by the totals below, so they can neither spoil all_hit
        // nor appear in never_hit.
        bins_by_name[bin.name] = coverage_bin_type(
            {py::int_(counts.hits[i]), py::bool_(reachable), py::str(bin.description)});
        if (!reachable) continue;
        ++reachable_count;
        if (counts.hits[i] != 0) ++hit;
        else never_hit.append(py::str(bin.name));
    }
    // The pass-through count is the remainder: with 10 entries of which 7 are converted it is 3.
    // all_hit holds exactly when never_hit is empty.
    return coverage_type({py::int_(counts.entries), py::int_(counts.converted),
                          py::int_(counts.entries - counts.converted), bins_by_name, py::int_(hit),
                          py::int_(reachable_count), py::tuple(never_hit),
                          py::bool_(hit == reachable_count)});
}

// Follows the same steps as convert_list: paths encoded, work done without the GIL, then one errno
// and path raised, or EINVAL with both paths when the output is the input.
py::none canonical(py::handle infile, py::handle outfile) {
    using yuvconv::gen::files_error;
    const py::bytes in_path = fs_path(infile), out_path = fs_path(outfile);
    yuvconv::gen::run_result r;
    {
        py::gil_scoped_release unlocked;
        r = yuvconv::gen::read_into(PyBytes_AS_STRING(in_path.ptr()), PyBytes_AS_STRING(out_path.ptr()), false,
                                    yuvconv::gen::write_canonical);
    }
    const py::object in_object = py::reinterpret_borrow<py::object>(infile);
    const py::object out_object = py::reinterpret_borrow<py::object>(outfile);
    if (r.error.what == files_error::output_is_input)
        raise_os_error(EINVAL, py::str("input and output are the same file"), in_object, out_object);
    // Any failure not marked as the input's is raised with the output's path.
    if (r.error.what != files_error::none)
        raise_os_error(r.error.error, py::module_::import("os").attr("strerror")(r.error.error),
                       r.error.what == files_error::input_failed ? in_object : out_object);
    return py::none();
}

// The module's functions are made as CPython makes its own builtins, so that
// help() and inspect.signature read their signatures, keywords and defaults,
// and a call costs no overload dispatch. The bodies throw pybind11's
// exceptions, which become Python's here.
template <typename Body>
PyObject* guarded(Body&& body) {
    // No C++ exception may pass through CPython's C code, so each body runs in here. release()
    // hands the result's reference to the interpreter; after an exception the Python error is set
    // and null returned, as CPython expects. The general std::exception handler must stay last,
    // because the types above it derive from it and would lose their Python exception types.
    try {
        return body().release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// Argument formats of PyArg_ParseTupleAndKeywords, each naming its function
// for the messages.
constexpr char y_format[] = "OOO:y_conv";
// The formats are arrays with static storage and not plain literals, because scalar_conv takes the
// format as a template argument.
constexpr char u_format[] = "OOO:u_conv";
constexpr char v_format[] = "OOO:v_conv";

// One function for the three conversions; each instance has its conversion and its format fixed at
// compile time, so all three check arguments alike.
template <std::uint8_t (*conv)(std::uint8_t, std::uint8_t, std::uint8_t), const char* format>
PyObject* scalar_conv(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"r", "g", "b", nullptr};
    PyObject *r, *g, *b;
    // The O format hands over borrowed references without converting them, so the type and range
    // checks are left to component. The names follow the order of the format and end with a null
    // pointer.
    if (!PyArg_ParseTupleAndKeywords(args, keywords, format, const_cast<char**>(names), &r, &g, &b))
        return nullptr;
    // C++ does not fix the order in which the three arguments are evaluated, so when several
    // components are wrong, the error may name any one of them.
    return guarded([&] { return py::int_(conv(component(r, "r"), component(g, "g"), component(b, "b"))); });
}

PyObject* rgb_to_yuv_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"rgb", "flags", nullptr};
    // An optional argument that is not given is left untouched by the parser, so flags must start
    // as None.
    PyObject *rgb, *flags = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|O:rgb_to_yuv", const_cast<char**>(names),
                                     &rgb, &flags))
        return nullptr;
    return guarded([&] { return rgb_to_yuv(rgb, flags); });
}

template <auto function>
constexpr PyCFunction as_function() {
    // The table wants a two-argument function type while these take three. The METH_KEYWORDS flag
    // tells CPython to call them with three, so each entry made this way needs that flag. The step
    // through void (*)() is the usual way to cast without a compiler warning.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyObject* convert_list_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"infile", "outfile", nullptr};
    PyObject *infile, *outfile;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OO:convert_list", const_cast<char**>(names),
                                     &infile, &outfile))
        return nullptr;
    return guarded([&] { return convert_list(infile, outfile); });
}

PyObject* check_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"stimulus", "results", "max_mismatches", "tolerance", "quiet",
                                  "junit", "json", nullptr};
    // The $ in the format makes what follows keyword-only. tolerance starts as null instead of
    // None, so that an explicit tolerance=None is still a TypeError.
    PyObject *stimulus, *results, *max_mismatches = Py_None, *tolerance = nullptr, *quiet = Py_False,
             *junit = Py_None, *json = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OO|$OOOOO:check", const_cast<char**>(names),
                                     &stimulus, &results, &max_mismatches, &tolerance, &quiet, &junit,
                                     &json))
        return nullptr;
    return guarded([&] {
        // The default 0 is made inside guarded, where a failure becomes a Python error, and lives
        // in this local because check gets only a borrowed handle.
        const py::object no_tolerance = py::int_(0);
        return check(stimulus, results,
                     {max_mismatches, tolerance ? py::handle(tolerance) : py::handle(no_tolerance), quiet,
                      junit, json});
    });
}

PyObject* generate_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"level", "output", "count", "seed", "per_bin", "pass_through", nullptr};
    // The four options start as None, which generate reads as not given; positions stop after
    // output.
    PyObject *level, *output, *count = Py_None, *seed = Py_None, *per_bin = Py_None, *pass_through = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OO|$OOOO:generate", const_cast<char**>(names), &level,
                                     &output, &count, &seed, &per_bin, &pass_through))
        return nullptr;
    return guarded([&] { return generate(level, output, {count, seed, per_bin, pass_through}); });
}

PyObject* cover_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"stimulus", nullptr};
    PyObject* stimulus;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O:cover", const_cast<char**>(names), &stimulus))
        return nullptr;
    return guarded([&] { return cover(stimulus); });
}

PyObject* canonical_function(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"infile", "outfile", nullptr};
    PyObject *infile, *outfile;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OO:canonical", const_cast<char**>(names), &infile,
                                     &outfile))
        return nullptr;
    return guarded([&] { return canonical(infile, outfile); });
}

// CPython keeps pointers into this table, so it has to be static, and a null entry ends it. The
// first line of each docstring, up to the -- line, is what Python parses as the signature: it must
// be kept in step by hand with the format and names of its function.
PyMethodDef functions[] = {
    {"y_conv", as_function<scalar_conv<y_conv, y_format>>(), METH_VARARGS | METH_KEYWORDS,
     "y_conv($module, r, g, b)\n--\n\n"
     "Y (luma) of one RGB colour, 16 to 235.\n\n"
     "r, g and b are ints (or NumPy integers) from 0 to 255: a value outside\n"
     "raises ValueError naming it, never wrapped to its low byte, and a value of\n"
     "another type TypeError. y_conv(255, 0, 0) == 0x51."},
    {"u_conv", as_function<scalar_conv<u_conv, u_format>>(), METH_VARARGS | METH_KEYWORDS,
     "u_conv($module, r, g, b)\n--\n\n"
     "U (Cb, blue-difference chroma) of one RGB colour, 16 to 240, 128 for grey.\n\n"
     "r, g and b are ints from 0 to 255, as for y_conv. u_conv(255, 0, 0) == 0x5b."},
    {"v_conv", as_function<scalar_conv<v_conv, v_format>>(), METH_VARARGS | METH_KEYWORDS,
     "v_conv($module, r, g, b)\n--\n\n"
     "V (Cr, red-difference chroma) of one RGB colour, 16 to 240, 128 for grey.\n\n"
     "r, g and b are ints from 0 to 255, as for y_conv. v_conv(255, 0, 0) == 0xf0."},
    {"rgb_to_yuv", as_function<rgb_to_yuv_function>(), METH_VARARGS | METH_KEYWORDS,
     "rgb_to_yuv($module, rgb, flags=None)\n--\n\n"
     "Converts an array of RGB colours to YUV, each as y_conv, u_conv and v_conv do.\n\n"
     "rgb: dtype uint8, shape (..., 3) (an image of shape (height, width, 3), a\n"
     "row, a list of triples), R, G, B along the last axis. Strided views and\n"
     "slices are read in place, without a copy.\n"
     "flags: None (convert every colour) or an integer array of rgb's shape less\n"
     "its last axis: where a flag's low byte is zero the colour passes through\n"
     "unchanged, as a data line with a clear flag does in a colour list (so a\n"
     "flag of 0x100 is clear). numpy.broadcast_to gives one flag to a row.\n\n"
     "Returns a new C-contiguous uint8 array of rgb's shape, Y, U, V along the\n"
     "last axis. Raises TypeError for another dtype and ValueError for another\n"
     "shape. The GIL is released while it converts."},
    {"convert_list", as_function<convert_list_function>(), METH_VARARGS | METH_KEYWORDS,
     "convert_list($module, infile, outfile)\n--\n\n"
     "Converts the colour list infile into outfile, as the yuvconv program does.\n\n"
     "infile and outfile are paths (str, bytes or os.PathLike). Comment lines are\n"
     "copied, each data line gives one output line, and the program's protection\n"
     "of files holds: the input is opened first (an output is not created or\n"
     "emptied when it cannot be), an output that is the input under any name is\n"
     "refused before it is touched, and /dev/stdout or /dev/fd/N is written where\n"
     "it stands.\n\n"
     "Raises OSError (FileNotFoundError, IsADirectoryError, PermissionError, ...)\n"
     "with the errno and the path that failed to open, read or write; an output\n"
     "that is the input raises OSError with errno EINVAL, the text \"input and\n"
     "output are the same file\" and both paths (filename, filename2). The GIL is\n"
     "released while it converts."},
    {"check", as_function<check_function>(), METH_VARARGS | METH_KEYWORDS,
     "check($module, stimulus, results, *, max_mismatches=None, tolerance=0, quiet=False,\n"
     "      junit=None, json=None)\n--\n\n"
     "Compares a design's results with the values that a stimulus list asks for,\n"
     "as yuvconv-check does, and returns a CheckResult.\n\n"
     "stimulus: a colour list, read exactly as yuvconv reads it. results: one value\n"
     "a line, as yuvconv writes them (51_5b_f0) or as $writememh does (515bf0), x\n"
     "and z digits read and never matching; blank lines and lines that begin with /\n"
     "skipped. Both are paths (str, bytes or os.PathLike); one that names a\n"
     "descriptor of the process (/dev/stdin, /dev/fd/N) is read where it stands.\n"
     "max_mismatches: keep and list at most this many mismatches (the counts count\n"
     "all), as the program's --max-mismatches; None keeps all (each is a Python\n"
     "object: give a bound for results that may be wrong throughout).\n"
     "tolerance: as the program's --tolerance, an int for all components or\n"
     "(y, u, v): entries whose components differ by no more are counted apart\n"
     "(within_tolerance), not as mismatches.\n"
     "quiet: the report lists no mismatch (the records are kept), as --quiet.\n"
     "junit, json: paths to write the program's JUnit XML or JSON report to\n"
     "(/dev/stdout or /dev/fd/N where it stands); on an error the reports say so,\n"
     "as the program's do, and neither is ever written over a file read.\n\n"
     "Raises OSError with the errno and the path for a file that cannot be opened,\n"
     "read or written (EINVAL for a report path that leads to stimulus or results,\n"
     "before anything is compared, or to the other report), ValueError for one\n"
     "stream named as both lists, and ValueError naming the file and line for a\n"
     "malformed results line. The GIL is released while it compares."},
    {"generate", as_function<generate_function>(), METH_VARARGS | METH_KEYWORDS,
     "generate($module, level, output, *, count=None, seed=None, per_bin=None, pass_through=None)\n"
     "--\n\n"
     "Writes a stimulus list to the path output, as yuvconv-gen LEVEL -o OUTPUT does,\n"
     "in the canonical spelling flag_RR_GG_BB with // comment lines naming each section.\n\n"
     "level: \"exhaustive\" (every RGB triple, 16777216 entries), \"corners\" (every\n"
     "reachable coverage bin at least per_bin times, 4 unless given), \"random\"\n"
     "(count uniform random triples from seed, 1 unless given: the same seed gives\n"
     "the same list on every machine) or \"ramps\" (the grey axis, and each\n"
     "component from 00 to ff with the others at 00 and at ff).\n"
     "pass_through: the percentage of entries with the flag clear (0 unless given).\n\n"
     "An output of its own is created or emptied; /dev/stdout or /dev/fd/N is\n"
     "written where it stands, as the program does.\n"
     "Options the level does not take are a ValueError, as they are the program's\n"
     "usage errors; an output that cannot be written raises OSError. The GIL is\n"
     "released while it writes."},
    {"cover", as_function<cover_function>(), METH_VARARGS | METH_KEYWORDS,
     "cover($module, stimulus)\n--\n\n"
     "The coverage bins of the arithmetic that the stimulus list hits, as\n"
     "yuvconv-gen --cover reports them, as a Coverage: the hits of each bin, the\n"
     "reachable bins never hit, and whether all were (--require-all).\n\n"
     "The list is read exactly as yuvconv reads it (/dev/stdin where it stands).\n"
     "A file that cannot be opened or read raises OSError. The GIL is released\n"
     "while it reads."},
    {"canonical", as_function<canonical_function>(), METH_VARARGS | METH_KEYWORDS,
     "canonical($module, infile, outfile)\n--\n\n"
     "Rewrites the stimulus list infile as outfile in the canonical spelling\n"
     "flag_RR_GG_BB, entry for entry, as yuvconv-gen --canonical does: what yuvconv\n"
     "reads from each data line (kept values included), written so that $readmemh\n"
     "reads the same; comment lines in place, a second / given to those that begin\n"
     "with one.\n\n"
     "Paths as convert_list takes them. An output that is the input raises OSError\n"
     "with errno EINVAL and both paths, before anything is written; a file that\n"
     "cannot be opened, read or written raises OSError with its errno and path."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PYBIND11_MODULE(_yuvconv, m) {
    m.doc() = "The yuvconv golden model: BT.601 studio-range YUV from 8-bit RGB in 9-bit "
              "fixed point.";
    m.attr("__version__") = YUVCONV_VERSION_STRING;
    // The table is added by hand instead of through m.def, and a failure leaves a Python error
    // set, which is thrown so that the import raises it.
    if (PyModule_AddFunctions(m.ptr(), functions) != 0) throw py::error_already_set();
    // The record types must be made before a function can return one, since a record_type's type
    // pointer is null until make has run. A failure in any of these ends the import.
    check_result_type.make(m, "CheckResult");
    mismatch_type.make(m, "Mismatch");
    component_stats_type.make(m, "ComponentStats");
    shift_type.make(m, "Shift");
    readmemh_type.make(m, "ReadmemhNote");
    coverage_type.make(m, "Coverage");
    coverage_bin_type.make(m, "CoverageBin");
}
