#pragma once
// Where each field of the IFO structures and of the navigation pack lies, in bytes from
// the start of its structure. The IFO writer and the disc checker both use these names,
// so a field is placed and read at the same offset; they follow the names readers of
// DVD-Video commonly use (libdvdread's ifo_types.h and nav_types.h), which makes them
// easy to compare with what such a reader reports.

#include <cstddef>

namespace vidoria::layout {

// ---- Video manager management table (sector 0 of VIDEO_TS.IFO) ----------------------
namespace vmgi_mat {
constexpr size_t vmg_identifier = 0;       // "DVDVIDEO-VMG" (12)
constexpr size_t vmg_last_sector = 12;     // 4
constexpr size_t vmgi_last_sector = 28;    // 4
constexpr size_t zero_2 = 32;              // 1, then the version
constexpr size_t specification_version = 33;
constexpr size_t vmg_category = 34;        // 4; its second byte is the region mask
constexpr size_t region_mask = vmg_category + 1;
constexpr size_t vmg_nr_of_volumes = 38;   // 2
constexpr size_t vmg_this_volume_nr = 40;  // 2
constexpr size_t disc_side = 42;           // 1
constexpr size_t vmg_nr_of_title_sets = 62;  // 2
constexpr size_t provider_identifier = 64;   // 32
constexpr size_t vmgi_last_byte = 128;       // 4
constexpr size_t first_play_pgc = 132;       // 4: byte offset of the first-play chain
constexpr size_t vmgm_vobs = 192;            // the table sector fields, 4 each
constexpr size_t tt_srpt = 196;
constexpr size_t vmgm_pgci_ut = 200;
constexpr size_t ptl_mait = 204;
constexpr size_t vts_atrt = 208;
constexpr size_t txtdt_mgi = 212;
constexpr size_t vmgm_c_adt = 216;
constexpr size_t vmgm_vobu_admap = 220;
constexpr size_t vmgm_video_attr = 256;  // a menu attribute block (see attr_block)
}  // namespace vmgi_mat

// ---- Title set management table (sector 0 of VTS_nn_0.IFO) ---------------------------
namespace vtsi_mat {
constexpr size_t vts_identifier = 0;     // "DVDVIDEO-VTS" (12)
constexpr size_t vts_last_sector = 12;   // 4
constexpr size_t vtsi_last_sector = 28;  // 4
constexpr size_t zero_2 = 32;
constexpr size_t specification_version = 33;
constexpr size_t vts_category = 34;      // 4
constexpr size_t vtsi_last_byte = 128;   // 4
constexpr size_t vtsm_vobs = 192;        // the table sector fields, 4 each
constexpr size_t vtstt_vobs = 196;
constexpr size_t vts_ptt_srpt = 200;
constexpr size_t vts_pgcit = 204;
constexpr size_t vtsm_pgci_ut = 208;
constexpr size_t vts_tmapt = 212;
constexpr size_t vtsm_c_adt = 216;
constexpr size_t vtsm_vobu_admap = 220;
constexpr size_t vts_c_adt = 224;
constexpr size_t vts_vobu_admap = 228;
constexpr size_t vtsm_video_attr = 256;  // menu attribute block
constexpr size_t vts_video_attr = 512;   // title attribute block
constexpr size_t attributes_end = 1024;  // what the video manager copies: 256..1023
}  // namespace vtsi_mat

// ---- An attribute block, from its video attributes ----------------------------------
namespace attr_block {
constexpr size_t video_attr = 0;           // 2
constexpr size_t nr_of_audio_streams = 3;  // 1 (behind a zero byte)
constexpr size_t audio_attr = 4;           // 8 per stream, room for 8
constexpr size_t audio_attr_size = 8;
constexpr size_t nr_of_subp_streams = 85;  // 1 (behind a zero byte)
constexpr size_t subp_attr = 86;           // 6 per stream, room for 32
constexpr size_t subp_attr_size = 6;
}  // namespace attr_block

// ---- Table headers: count (2), zero (2), last byte (4) -----------------------------
// Shared by tt_srpt, vts_atrt, vts_ptt_srpt, pgcit, pgci_ut, c_adt and vts_tmapt.
namespace table_header {
constexpr size_t nr_of_entries = 0;  // nr_of_srpts, nr_of_vtss, nr_of_pgci_srp, nr_of_lus, nr_of_vobs, nr_of_tmaps
constexpr size_t last_byte = 4;
constexpr size_t size = 8;
}  // namespace table_header

namespace title_info {  // tt_srpt entry
constexpr size_t pb_ty = 0;
constexpr size_t nr_of_angles = 1;
constexpr size_t nr_of_ptts = 2;
constexpr size_t parental_id = 4;
constexpr size_t title_set_nr = 6;
constexpr size_t vts_ttn = 7;
constexpr size_t title_set_sector = 8;
constexpr size_t size = 12;
}  // namespace title_info

namespace vts_attributes {  // vts_atrt record
constexpr size_t last_byte = 0;
constexpr size_t vts_cat = 4;
constexpr size_t vtsm_vobs_attr = 8;  // the title set's header bytes 256.. from here
}  // namespace vts_attributes

namespace ptt_info {  // vts_ptt_srpt entry
constexpr size_t pgcn = 0;
constexpr size_t pgn = 2;
constexpr size_t size = 4;
}  // namespace ptt_info

namespace pgci_srp {  // program chain search pointer (title table and menu units)
constexpr size_t entry_id = 0;  // title table: the top byte of the 4-byte category
constexpr size_t pgc_start_byte = 4;
constexpr size_t size = 8;
}  // namespace pgci_srp

namespace pgci_lu {  // menu language unit pointer
constexpr size_t lang_code = 0;
constexpr size_t exists = 3;
constexpr size_t lang_start_byte = 4;
constexpr size_t size = 8;
}  // namespace pgci_lu

namespace cell_adr {  // c_adt entry
constexpr size_t vob_id = 0;
constexpr size_t cell_id = 2;
constexpr size_t start_sector = 4;
constexpr size_t last_sector = 8;
constexpr size_t size = 12;
}  // namespace cell_adr

namespace vobu_admap {
constexpr size_t last_byte = 0;
constexpr size_t size = 4;  // header; then 4 bytes per VOBU
}  // namespace vobu_admap

namespace vts_tmap {
constexpr size_t tmu = 0;
constexpr size_t nr_of_entries = 2;
constexpr size_t size = 4;  // header; then 4 bytes per entry
}  // namespace vts_tmap

// ---- Program chain --------------------------------------------------------------
namespace pgc {
constexpr size_t nr_of_programs = 2;
constexpr size_t nr_of_cells = 3;
constexpr size_t playback_time = 4;
constexpr size_t prohibited_ops = 8;
constexpr size_t audio_control = 12;  // 8 x 2
constexpr size_t subp_control = 28;   // 32 x 4
constexpr size_t next_pgc_nr = 156;
constexpr size_t prev_pgc_nr = 158;
constexpr size_t goup_pgc_nr = 160;
constexpr size_t pg_playback_mode = 162;
constexpr size_t still_time = 163;
constexpr size_t palette = 164;  // 16 x 4
constexpr size_t command_tbl_offset = 228;
constexpr size_t program_map_offset = 230;
constexpr size_t cell_playback_offset = 232;
constexpr size_t cell_position_offset = 234;
constexpr size_t size = 236;
}  // namespace pgc

namespace pgc_command_tbl {
constexpr size_t nr_of_pre = 0;
constexpr size_t nr_of_post = 2;
constexpr size_t nr_of_cell = 4;
constexpr size_t last_byte = 6;
constexpr size_t size = 8;  // header; then 8 bytes per command
constexpr size_t command_size = 8;
}  // namespace pgc_command_tbl

namespace cell_playback {
constexpr size_t category = 0;  // block mode and type, seamless and STC flags
constexpr size_t still_time = 2;
constexpr size_t cell_cmd_nr = 3;
constexpr size_t playback_time = 4;
constexpr size_t first_sector = 8;
constexpr size_t first_ilvu_end_sector = 12;
constexpr size_t last_vobu_start_sector = 16;
constexpr size_t last_sector = 20;
constexpr size_t size = 24;
}  // namespace cell_playback

namespace cell_position {
constexpr size_t vob_id_nr = 0;
constexpr size_t cell_nr = 3;
constexpr size_t size = 4;
}  // namespace cell_position

// ---- Navigation pack (one sector) ------------------------------------------------
namespace nav_pack {
constexpr size_t pci = 0x2D;  // PCI data, behind its packet header and substream byte
constexpr size_t dsi = 0x407;
}  // namespace nav_pack

namespace pci_gi {
constexpr size_t nv_pck_lbn = 0;
constexpr size_t vobu_s_ptm = 12;
constexpr size_t vobu_e_ptm = 16;
}  // namespace pci_gi

namespace hli {  // highlight information, from the PCI start
constexpr size_t hli_ss = 96;       // 2; low two bits: highlight status
constexpr size_t btn_ns = 96 + 17;  // number of buttons
constexpr size_t btnit = 96 + 46;   // 36 button entries
constexpr size_t btni_size = 18;
constexpr size_t btni_cmd = 10;     // the button's command, 8 bytes
}  // namespace hli

namespace dsi_gi {
constexpr size_t nv_pck_scr = 0;
constexpr size_t nv_pck_lbn = 4;
constexpr size_t vobu_ea = 8;
constexpr size_t vobu_vob_idn = 24;  // 2
constexpr size_t vobu_c_idn = 27;    // 1
}  // namespace dsi_gi

namespace vobu_sri {  // search pointers, from the DSI start
constexpr size_t start = 234;
constexpr size_t next_video = start + 0;
constexpr size_t fwda = start + 4;  // 19 x 4: 120 s down to 0.5 s ahead
constexpr size_t next_vobu = start + 80;
constexpr size_t prev_vobu = start + 84;
constexpr size_t bwda = start + 88;  // 19 x 4: 0.5 s up to 120 s back
constexpr size_t prev_video = start + 164;
constexpr size_t nr_of_pointers = 19;
}  // namespace vobu_sri

}  // namespace vidoria::layout
