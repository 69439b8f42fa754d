/*
 * Builds JPEG 2000 test files in memory by passing a described picture to OpenJPEG's encoder and
 * collecting its output in a growable byte buffer. Encode fills one parameter block per component
 * and creates the image. It then copies every sample from each component's callback into the image
 * planes. Last, it runs start, encode and end compression against a stream whose write, skip and
 * seek callbacks all work on one shared TSink. SmallJp2 and SmallCodestream encode the same fixed
 * three-component gradient and differ only in the container they ask for.
 */
#include "Jpeg2000Fixtures.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace Jpeg2000Fixtures {

namespace {

// Output target shared by the three stream callbacks: Data holds everything written so far, and
// Position is where the next write lands, which can sit before the end after a seek.
struct TSink {
    QByteArray Data;
    qint64 Position = 0;
};

// Copies count bytes at the current position, first growing Data with zero bytes when the write
// runs past its end. For example, Position 10, size 12 and count 5 give end 15, so Data grows to
// 15 before the copy. Returning count reports every byte as written.
OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto* sink = static_cast<TSink*>(userData);
    const qint64 end = sink->Position + qint64(count);
    if (end > sink->Data.size())
        sink->Data.resize(end, '\0');
    std::memcpy(sink->Data.data() + sink->Position, buffer, count);
    sink->Position = end;
    return count;
}

// Moves the position forward without writing; a later write beyond the end fills the gap with
// zeros through the resize in Write.
OPJ_OFF_T Skip(OPJ_OFF_T count, void* userData) {
    static_cast<TSink*>(userData)->Position += count;
    return count;
}

// Sets an absolute position and reports success, so the encoder can return to earlier bytes and
// overwrite them in place.
OPJ_BOOL Seek(OPJ_OFF_T position, void* userData) {
    static_cast<TSink*>(userData)->Position = position;
    return OPJ_TRUE;
}

// Drops OpenJPEG's info, warning and error text; failures still surface through the return values
// Encode checks.
void Quiet(const char*, void*) {}

// Integer division rounded up for positive operands: CeilDiv(16, 2) and CeilDiv(15, 2) are both 8,
// so a partial last step still gets a sample.
int CeilDiv(int a, int b) {
    return (a + b - 1) / b;
}

} // namespace

QByteArray Encode(const TPicture& picture, TContainer container) {
    std::vector<opj_image_cmptparm_t> parameters(picture.Components.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const TComponent& component = picture.Components[i];
        opj_image_cmptparm_t& p = parameters[i];
        // Zeroing the block first leaves every field not set below, such as the component offsets,
        // at zero.
        std::memset(&p, 0, sizeof(p));
        p.dx = OPJ_UINT32(component.Dx);
        p.dy = OPJ_UINT32(component.Dy);
        // A subsampled plane is the picture size divided by the component's step, rounded up: a 16
        // x 12 picture with Dx 2 and Dy 3 gives an 8 x 4 plane.
        p.w = OPJ_UINT32(CeilDiv(picture.Width, component.Dx));
        p.h = OPJ_UINT32(CeilDiv(picture.Height, component.Dy));
        p.prec = OPJ_UINT32(component.Precision);
        p.sgnd = component.Signed ? 1 : 0;
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
        opj_image_create(OPJ_UINT32(parameters.size()), parameters.data(), picture.ColourSpace),
        opj_image_destroy);
    if (!image)
        throw std::runtime_error("opj_image_create failed");
    // The reference grid starts at the origin and spans exactly the picture.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(picture.Width);
    image->y1 = OPJ_UINT32(picture.Height);
    // Tracks the shortest side over the picture and every component plane, which bounds the number
    // of resolution levels chosen below.
    int smallestSide = std::min(picture.Width, picture.Height);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const TComponent& component = picture.Components[i];
        opj_image_comp_t& comp = image->comps[i];
        comp.alpha = component.Alpha ? 1 : 0;
        // Samples fill each plane row by row, and Sample receives plane coordinates, not picture
        // coordinates.
        for (OPJ_UINT32 y = 0; y < comp.h; ++y)
            for (OPJ_UINT32 x = 0; x < comp.w; ++x)
                comp.data[y * comp.w + x] = component.Sample(int(x), int(y));
        smallestSide = std::min({smallestSide, int(comp.w), int(comp.h)});
    }

    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(
        opj_create_compress(container == TContainer::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), opj_destroy_codec);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_cparameters_t encoder;
    opj_set_default_encoder_parameters(&encoder);
    // With the multi-component transform off, each component is coded on its own, so it decodes
    // back to the given samples.
    encoder.tcp_mct = 0;
    // Levels start at 1 and rise while the shortest side is still nonzero after shifting by the
    // current count, up to 6. For the 16 x 12 gradient, 12 shifted by 1, 2 and 3 stays nonzero and
    // shifted by 4 is 0, so the loop ends at 4.
    encoder.numresolution = 1;
    while (encoder.numresolution < 6 && (smallestSide >> encoder.numresolution) > 0)
        ++encoder.numresolution;
    if (!opj_setup_encoder(codec.get(), &encoder, image.get()))
        throw std::runtime_error("opj_setup_encoder failed");

    // The stream lives in an inner scope so that it is released while the sink it points to is
    // still alive.
    TSink sink;
    {
        std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
            opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE), opj_stream_destroy);
        // No free function is given because the sink is a local owned by this function.
        opj_stream_set_user_data(stream.get(), &sink, nullptr);
        opj_stream_set_write_function(stream.get(), Write);
        opj_stream_set_skip_function(stream.get(), Skip);
        opj_stream_set_seek_function(stream.get(), Seek);
        // All three steps must succeed; on any failure the exception still lets the unique_ptrs
        // release the stream, codec and image.
        if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
            !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
            throw std::runtime_error("opj_encode failed");
    }
    return sink.Data;
}

namespace {

// Three unsigned 8-bit full-resolution planes whose values stay in range: x * 16 reaches 240 at
// column 15, y * 20 reaches 220 at row 11, and (x + y) * 8 reaches 208 at the far corner.
TPicture Gradient() {
    TPicture picture;
    picture.Width = 16;
    picture.Height = 12;
    picture.Components = {
        {8, false, 1, 1, false, [](int x, int) { return x * 16; }},
        {8, false, 1, 1, false, [](int, int y) { return y * 20; }},
        {8, false, 1, 1, false, [](int x, int y) { return (x + y) * 8; }},
    };
    return picture;
}

} // namespace

QByteArray SmallJp2() {
    return Encode(Gradient(), TContainer::Jp2);
}
QByteArray SmallCodestream() {
    return Encode(Gradient(), TContainer::Codestream);
}

} // namespace Jpeg2000Fixtures
