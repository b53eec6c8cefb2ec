// Level loading image export: the picture of a PLANET file as PLANETdd.BMP with the file's own palette,
// its palette as PLANETdd.GPL and PLANETdd.PAL for editors, and the planet's name as PLANETdd.TXT.
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/planet.h"

namespace qx {

void exportPlanet(RunState& st) {
    ByteFile& in = st.slot(kGameSlot);
    if (in.length() > kPlanetMaxLength) reportFileError(st, FileError::TooLong);
    if (in.length() < kPlanetMinLength) reportFileError(st, FileError::TooShort);
    st.con.line("Extracting level loading image...");

    const int64_t n = in.byteAt(kPlanetNameLengthOffset);
    st.RleOut = in.read(kPlanetNameOffset + n, kVgaPaletteSize);
    buildBmpPalette(st, st.FileName);
    const Bytes picture = in.read(kPlanetNameOffset + n + kVgaPaletteSize, kPlanetPictureBytes);
    const std::string stem = "PLANET" + midChars(st.FileExt, 2, 2);
    writeBmpPicture(st, stem + ".BMP", kPlanetWidth, kPlanetHeight, picture);
    writePaletteFiles(st, stem);
    // The name, which the picture cannot hold, beside it for the import.
    Bytes name = in.read(kPlanetNameOffset, n);
    name.insert(name.end(), {'\r', '\n'});
    st.createAndOpen(stem + ".TXT", kOutSlot).write(0, name);
    st.closeAll();
}

}  // namespace qx
