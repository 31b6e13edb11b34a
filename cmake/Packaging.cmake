# The Debian package that scripts/package makes with `cpack -G DEB` in a release build:
# whatever `cmake --install` puts under /usr. The programs' library dependencies come from
# dpkg-shlibdeps; what they start or open by name at run time is declared by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lorvane)
# The same names, site and address the About box shows.
set(CPACK_PACKAGE_VENDOR Lorvane)
set(CPACK_PACKAGE_CONTACT "Lorvane <support@lorvane.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://lorvane.org)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tempo and pitch changer for audio files")
# Lines as the control file shows them: CPack does not wrap them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Lorvane changes the tempo (-50 % to +50 %, pitch kept) and the pitch (-10 to"
  "+10 semitones) of audio files. Collect files in a list (mp3/mp2/mp1, WMA, Ogg,"
  "Monkey's Audio, FLAC, MIDI, WAV, AAC/M4A, WavPack, AIFF), preview any of them"
  "with the change applied live, loop a section between a begin and an end time,"
  "and save all or the selected files as MP3 with the change applied."
  "."
  "The command lorvane-convert does the same conversion from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps cannot see these: the encoder every conversion starts (looked up on the
# PATH when none lies beside the program), and the General MIDI SoundFont behind
# /usr/share/sounds/sf2/default-GM.sf2 that MIDI files play with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lame, timgm6mb-soundfont | sf2-soundfont-gm")

include(CPack)
