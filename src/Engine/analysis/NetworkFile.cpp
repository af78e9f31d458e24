/*
 * Builds a cv::dnn::Net from a file made of a 16-byte head, a JSON description and weights that
 * start at the next 64-byte boundary. read() checks the head and the description, maps the
 * weights, then adds and connects the layers in listed order, so a layer can read only the input
 * or a layer listed before it. Weight blobs are views into the mapping, which ties the network to
 * the open QFile. A failed check throws from fault() and abandons the half-built network.
 */
#include "Engine/analysis/NetworkFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace {
constexpr char magic[8] = {'T', 'A', 'R', 'V', 'N', 'E', 'T', '1'};
constexpr qint64 headSize = 16; // the magic, the description's length, four spare bytes
constexpr qint64 alignment = 64;
// Far beyond any network we run, small enough that sizes can't overflow.
constexpr qint64 largestDimension = qint64(1) << 20;

[[noreturn]] void fault(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

// A whole number in an int's range, or a fault.
int wholeNumber(const QJsonValue& value, const QString& where)
{
    // A value that isn't a number fails isDouble(). JSON numbers arrive as doubles, so 3.0 passes
    // as 3 and 3.5 faults. The range is checked before the cast, which is undefined for a double
    // that doesn't fit an int.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) > double(std::numeric_limits<int>::max()))
        fault(where + QStringLiteral(" isn't a whole number"));
    return int(number);
}

std::vector<int> shapeOf(const QJsonValue& value, const QString& where)
{
    const QJsonArray dims = value.toArray();
    // toArray() gives an empty array for a missing value, so an absent shape faults here too. One
    // to four dimensions are taken.
    if (!value.isArray() || dims.isEmpty() || dims.size() > 4)
        fault(where + QStringLiteral(" has no shape"));
    std::vector<int> shape;
    for (const QJsonValue& dim : dims) {
        const int size = wholeNumber(dim, where);
        if (size < 1 || size > largestDimension)
            fault(where + QStringLiteral(" has a size out of range"));
        shape.push_back(size);
    }
    return shape;
}

// ["i", 1, 2…], ["r", 0.5…] or ["s", "text"], as OpenCV's layer parameters.
cv::dnn::DictValue parameter(const QJsonValue& value, const QString& where)
{
    // The kind is written out because JSON doesn't tell the integer 1 from the real 1.0. One
    // number becomes a single value and several an array: ["i", 3] gives 3, ["i", 3, 3] an array
    // of two.
    const QJsonArray entry = value.toArray();
    if (entry.size() < 2)
        fault(where + QStringLiteral(" has no value"));
    const QString kind = entry.first().toString();
    if (kind == QLatin1String("s") && entry.size() == 2 && entry.at(1).isString())
        return cv::dnn::DictValue(cv::String(entry.at(1).toString().toStdString()));
    if (kind == QLatin1String("i")) {
        std::vector<int> values;
        for (qsizetype i = 1; i < entry.size(); ++i)
            values.push_back(wholeNumber(entry.at(i), where));
        return values.size() == 1 ? cv::dnn::DictValue(values.front())
                                  : cv::dnn::DictValue::arrayInt(values.data(), int(values.size()));
    }
    if (kind == QLatin1String("r")) {
        std::vector<double> values;
        for (qsizetype i = 1; i < entry.size(); ++i) {
            if (!entry.at(i).isDouble())
                fault(where + QStringLiteral(" isn't a number"));
            values.push_back(entry.at(i).toDouble());
        }
        return values.size() == 1 ? cv::dnn::DictValue(values.front())
                                  : cv::dnn::DictValue::arrayReal(values.data(), int(values.size()));
    }
    fault(where + QStringLiteral(" has a value of no known kind"));
}
} // namespace

NetworkFile NetworkFile::read(const QString& path)
{
    NetworkFile network;
    // The mapping ends when its QFile is destroyed, so the file is held by a shared pointer that
    // goes along with every copy of the result.
    network.file = std::make_shared<QFile>(path);
    QFile& file = *network.file;
    if (!file.open(QIODevice::ReadOnly))
        fault(QStringLiteral("can't be opened: ") + file.errorString());
    const qint64 size = file.size();
    char head[headSize];
    if (size < headSize || file.read(head, headSize) != headSize || std::memcmp(head, magic, sizeof magic) != 0)
        fault(QStringLiteral("isn't a network file"));
    quint32 describedBytes = 0;
    // Starts at the highest byte: 2C 01 00 00 in hexadecimal gives 0x012C, or 300. The cast to
    // quint8 keeps a byte above 127 from being sign-extended where char is signed.
    for (int i = 3; i >= 0; --i)
        describedBytes = (describedBytes << 8) | quint8(head[8 + i]); // little-endian
    if (describedBytes > size - headSize)
        fault(QStringLiteral("is cut short"));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(describedBytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fault(QStringLiteral("has a damaged description"));
    // Rounds up to a multiple of 64: a description of 300 bytes ends at 316, so the weights start
    // at 320. A file that ends before that has no weights and no mapping, and passes as long as no
    // layer asks for a blob.
    const qint64 weightsStart = (headSize + describedBytes + alignment - 1) / alignment * alignment;
    const qint64 weightsSize = std::max<qint64>(0, size - weightsStart);
    // Private: a layer that writes to its weights gets its own copy of the page, never the file.
    uchar* weights = weightsSize > 0 ? file.map(weightsStart, weightsSize, QFileDevice::MapPrivateOption) : nullptr;
    if (weightsSize > 0 && !weights)
        fault(QStringLiteral("can't be mapped: ") + file.errorString());

    const QJsonObject description = document.object();
    const QJsonObject input = description.value(QLatin1String("input")).toObject();
    const QString inputName = input.value(QLatin1String("name")).toString();
    if (inputName.isEmpty())
        fault(QStringLiteral("names no input"));
    const std::vector<int> inputShape = shapeOf(input.value(QLatin1String("shape")), inputName);

    cv::dnn::Net& net = network.net;
    net.setInputsNames({inputName.toStdString()});
    std::map<QString, int> ids {{inputName, 0}}; // layers made so far; the input is layer 0
    const QJsonValue layers = description.value(QLatin1String("layers"));
    if (!layers.isArray() || layers.toArray().isEmpty())
        fault(QStringLiteral("has no layers"));
    for (const QJsonValue& value : layers.toArray()) {
        const QJsonObject layer = value.toObject();
        const QString name = layer.value(QLatin1String("name")).toString();
        const QString type = layer.value(QLatin1String("type")).toString();
        // The input's name is already in ids, so a layer can't take that one either.
        if (name.isEmpty() || type.isEmpty() || ids.count(name))
            fault(QStringLiteral("has a layer without a name and type of its own"));
        cv::dnn::LayerParams params;
        params.name = name.toStdString();
        params.type = type.toStdString();
        const QJsonObject given = layer.value(QLatin1String("params")).toObject();
        for (auto it = given.begin(); it != given.end(); ++it)
            params.set(it.key().toStdString(), parameter(it.value(), name + QLatin1Char(' ') + it.key()));
        for (const QJsonValue& blobValue : layer.value(QLatin1String("blobs")).toArray()) {
            const QJsonObject blob = blobValue.toObject();
            const std::vector<int> shape = shapeOf(blob.value(QLatin1String("shape")), name);
            // A shape of 64, 3, 3, 3 needs 1728 floats, or 6912 bytes. Stopping once the product
            // passes the weights' size keeps it from overflowing, since a dimension is at most
            // 1048576.
            qint64 bytes = qint64(sizeof(float));
            for (const int dim : shape) {
                bytes *= dim;
                if (bytes > weightsSize)
                    break;
            }
            // Offsets count from the start of the weights, not of the file, and must be multiples
            // of four so that the floats are aligned. Subtracting the offset checks the blob's
            // end: 6912 bytes at offset 64 need at least 6976 bytes of weights.
            const int offset = wholeNumber(blob.value(QLatin1String("offset")), name);
            if (offset < 0 || offset % int(sizeof(float)) != 0 || bytes > weightsSize - offset)
                fault(name + QStringLiteral(" has weights outside the file"));
            // This constructor wraps the mapped memory without copying or owning it.
            params.blobs.push_back(cv::Mat(int(shape.size()), shape.data(), CV_32F, weights + offset));
        }
        const int id = net.addLayer(params.name, params.type, params);
        int slot = 0;
        // The order of the names sets the input slots: the first goes to slot 0, the next to slot
        // 1. The layer's own name joins ids only after this loop, so it can't read itself.
        for (const QJsonValue& from : layer.value(QLatin1String("inputs")).toArray()) {
            const auto source = ids.find(from.toString());
            if (source == ids.end())
                fault(name + QStringLiteral(" reads a layer made after it"));
            net.connect(source->second, 0, id, slot++);
        }
        if (slot == 0)
            fault(name + QStringLiteral(" reads nothing"));
        ids.emplace(name, id);
    }
    const QString output = description.value(QLatin1String("output")).toString();
    // ids holds the input as well, which must not pass for a layer with a result.
    if (!ids.count(output) || output == inputName)
        fault(QStringLiteral("names no output layer"));
    network.output = output.toStdString();
    net.setInputShape(inputName.toStdString(), inputShape);
    return network;
}
