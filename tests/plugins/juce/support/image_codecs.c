/* Stand-ins for libpng and libjpeg in the Windows build of the JUCE test plug-ins: Debian's
   JUCE carries neither library and mingw-w64 has none. The plug-ins load and save no images;
   should anything try, no PNG reader or writer can be made (JUCE then gives up on the image)
   and every JPEG call reports a fatal error through the caller's own error handler. The
   declarations come from the libraries' own headers, so the signatures are theirs. */
#ifdef OV_IMAGE_CODEC_STANDINS
#include <stddef.h>
#include <stdio.h>

#include <png.h>
#include <jpeglib.h>

/* libpng: no read or write structure is ever made, so the rest is never reached. */
png_structp png_create_read_struct(png_const_charp v, png_voidp e, png_error_ptr f, png_error_ptr w) {
    (void)v; (void)e; (void)f; (void)w;
    return NULL;
}
png_structp png_create_write_struct(png_const_charp v, png_voidp e, png_error_ptr f, png_error_ptr w) {
    (void)v; (void)e; (void)f; (void)w;
    return NULL;
}
png_infop png_create_info_struct(png_const_structrp p) { (void)p; return NULL; }
void png_destroy_read_struct(png_structpp p, png_infopp i, png_infopp e) { (void)p; (void)i; (void)e; }
void png_destroy_write_struct(png_structpp p, png_infopp i) { (void)p; (void)i; }
png_uint_32 png_get_IHDR(png_const_structrp p, png_const_inforp i, png_uint_32* w, png_uint_32* h, int* b, int* c,
                         int* il, int* cm, int* f) {
    (void)p; (void)i; (void)w; (void)h; (void)b; (void)c; (void)il; (void)cm; (void)f;
    return 0;
}
png_voidp png_get_io_ptr(png_const_structrp p) { (void)p; return NULL; }
png_uint_32 png_get_tRNS(png_const_structrp p, png_inforp i, png_bytep* a, int* n, png_color_16p* c) {
    (void)p; (void)i; (void)a; (void)n; (void)c;
    return 0;
}
png_uint_32 png_get_valid(png_const_structrp p, png_const_inforp i, png_uint_32 f) { (void)p; (void)i; (void)f; return 0; }
void png_read_end(png_structrp p, png_inforp i) { (void)p; (void)i; }
void png_read_image(png_structrp p, png_bytepp r) { (void)p; (void)r; }
void png_read_info(png_structrp p, png_inforp i) { (void)p; (void)i; }
void png_set_IHDR(png_const_structrp p, png_inforp i, png_uint_32 w, png_uint_32 h, int b, int c, int il, int cm, int f) {
    (void)p; (void)i; (void)w; (void)h; (void)b; (void)c; (void)il; (void)cm; (void)f;
}
void png_set_add_alpha(png_structrp p, png_uint_32 f, int l) { (void)p; (void)f; (void)l; }
void png_set_error_fn(png_structrp p, png_voidp e, png_error_ptr f, png_error_ptr w) { (void)p; (void)e; (void)f; (void)w; }
void png_set_expand(png_structrp p) { (void)p; }
void png_set_gray_to_rgb(png_structrp p) { (void)p; }
jmp_buf* png_set_longjmp_fn(png_structrp p, png_longjmp_ptr f, size_t s) { (void)p; (void)f; (void)s; return NULL; }
void png_set_packing(png_structrp p) { (void)p; }
void png_set_read_fn(png_structrp p, png_voidp i, png_rw_ptr f) { (void)p; (void)i; (void)f; }
void png_set_sBIT(png_const_structrp p, png_inforp i, png_const_color_8p s) { (void)p; (void)i; (void)s; }
void png_set_shift(png_structrp p, png_const_color_8p s) { (void)p; (void)s; }
void png_set_strip_16(png_structrp p) { (void)p; }
void png_set_write_fn(png_structrp p, png_voidp i, png_rw_ptr w, png_flush_ptr f) { (void)p; (void)i; (void)w; (void)f; }
void png_write_end(png_structrp p, png_inforp i) { (void)p; (void)i; }
void png_write_info(png_structrp p, png_const_inforp i) { (void)p; (void)i; }
void png_write_rows(png_structrp p, png_bytepp r, png_uint_32 n) { (void)p; (void)r; (void)n; }

/* libjpeg: every call that could go on fails through the caller's error handler. */
static void refuse(j_common_ptr info) {
    if (info != NULL && info->err != NULL && info->err->error_exit != NULL) info->err->error_exit(info);
}
void jpeg_CreateCompress(j_compress_ptr c, int v, size_t s) { (void)v; (void)s; (void)c; }
void jpeg_CreateDecompress(j_decompress_ptr d, int v, size_t s) { (void)v; (void)s; (void)d; }
void jpeg_destroy_compress(j_compress_ptr c) { (void)c; }
void jpeg_destroy_decompress(j_decompress_ptr d) { (void)d; }
void jpeg_set_defaults(j_compress_ptr c) { refuse((j_common_ptr)c); }
void jpeg_set_quality(j_compress_ptr c, int q, boolean b) { (void)q; (void)b; refuse((j_common_ptr)c); }
void jpeg_start_compress(j_compress_ptr c, boolean w) { (void)w; refuse((j_common_ptr)c); }
JDIMENSION jpeg_write_scanlines(j_compress_ptr c, JSAMPARRAY s, JDIMENSION n) {
    (void)s; (void)n;
    refuse((j_common_ptr)c);
    return 0;
}
void jpeg_finish_compress(j_compress_ptr c) { refuse((j_common_ptr)c); }
int jpeg_read_header(j_decompress_ptr d, boolean r) { (void)r; refuse((j_common_ptr)d); return 0; }
void jpeg_calc_output_dimensions(j_decompress_ptr d) { refuse((j_common_ptr)d); }
boolean jpeg_start_decompress(j_decompress_ptr d) { refuse((j_common_ptr)d); return 0; }
JDIMENSION jpeg_read_scanlines(j_decompress_ptr d, JSAMPARRAY s, JDIMENSION n) {
    (void)s; (void)n;
    refuse((j_common_ptr)d);
    return 0;
}
boolean jpeg_finish_decompress(j_decompress_ptr d) { refuse((j_common_ptr)d); return 0; }
boolean jpeg_resync_to_restart(j_decompress_ptr d, int desired) { (void)desired; refuse((j_common_ptr)d); return 0; }
#endif
