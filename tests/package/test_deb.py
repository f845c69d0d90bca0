"""The Debian package built by cpack from this build: its control fields,
its files, what lintian says of it and whether apt would install it."""
from __future__ import annotations

import gzip
import os
import re
import subprocess
from pathlib import Path

import pytest

APP_ID = os.environ.get("LUMORA_APP_ID", "example.lumora.app")
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def run(*argv: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run(argv, check=check, capture_output=True, text=True, timeout=600)


def cache_value(build: Path, name: str) -> str:
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise KeyError(name)


@pytest.fixture(scope="module")
def build() -> Path:
    folder = os.environ.get("LUMORA_BUILD_DIR")
    if not folder:
        pytest.skip("LUMORA_BUILD_DIR is not set (ctest sets it to the build folder)")
    return Path(folder)


@pytest.fixture(scope="module")
def deb(build, tmp_path_factory) -> Path:
    out = tmp_path_factory.mktemp("deb")
    run("cpack", "-G", "DEB", "-B", str(out), "--config", str(build / "CPackConfig.cmake"))
    arch = run("dpkg", "--print-architecture").stdout.strip()
    path = out / f"lumora_{cache_value(build, 'LUMORA_PACKAGE_VERSION')}_{arch}.deb"
    assert path.is_file(), sorted(p.name for p in out.iterdir())
    return path


def field(deb: Path, name: str) -> str:
    return run("dpkg-deb", "-f", str(deb), name).stdout.strip()


def test_control_fields_describe_the_package(build, deb):
    assert field(deb, "Package") == "lumora"
    assert field(deb, "Version") == cache_value(build, "LUMORA_PACKAGE_VERSION")
    assert field(deb, "Section") == "sound"
    assert field(deb, "Homepage") == cache_value(build, "LUMORA_SERVICE_ORIGIN")
    assert re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", field(deb, "Maintainer"))


def debian_release() -> str | None:
    release = dict(line.split("=", 1) for line in Path("/etc/os-release").read_text().splitlines() if "=" in line)
    return release["VERSION_ID"].strip('"') if release.get("ID") == "debian" else None


def test_the_version_says_which_debian_release_the_package_is_for(build, deb, tmp_path):
    """The libraries a build links (ICU above all) differ between releases,
    so each release's package names its own in the version and file name,
    and the newer release's sorts later."""
    program = cache_value(build, "CMAKE_PROJECT_VERSION")
    release = debian_release()
    if release is None:
        pytest.skip("not built on Debian")
    assert field(deb, "Version") == f"{program}+deb{release}"
    assert deb.name.startswith(f"lumora_{program}+deb{release}_")
    run("dpkg-deb", "-x", str(deb), str(tmp_path))
    with gzip.open(tmp_path / "usr/share/doc/lumora/changelog.gz", "rt") as changelog:
        assert changelog.readline().startswith(f"lumora ({program}+deb{release}) ")
    newer = run("dpkg", "--compare-versions", f"{program}+deb{release}", "lt", f"{program}+deb{int(release) + 1}",
                check=False)
    assert newer.returncode == 0


def test_depends_names_the_linked_libraries_and_what_is_loaded_or_started(deb):
    depends = [d.strip() for d in field(deb, "Depends").split(",")]
    # Named by hand: a dlopen'ed library and started programs.
    for name in ("libayatana-appindicator3-1 | libappindicator3-1", "xdg-utils", "desktop-file-utils",
                 "xdg-dbus-proxy"):
        assert name in depends, depends
    # Found by dpkg-shlibdeps from the linked libraries.
    # Debian 13 renamed libraries for 64-bit time_t (libgtk-3-0t64).
    packages = {re.split(r"[ (]", d)[0].removesuffix("t64") for d in depends}
    assert {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0"} <= packages, depends


def test_the_package_holds_the_installed_layout_under_usr(deb):
    listed = {line.split()[-1].removeprefix(".") for line in run("dpkg-deb", "-c", str(deb)).stdout.splitlines()}
    expected = {"/usr/bin/lumora", f"/usr/share/applications/{APP_ID}.desktop",
                f"/usr/share/metainfo/{APP_ID}.metainfo.xml", "/usr/share/man/man1/lumora.1.gz",
                "/usr/share/doc/lumora/copyright", "/usr/share/doc/lumora/changelog.gz",
                f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"}
    expected |= {f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in THEME_SIZES}
    assert expected <= listed, sorted(expected - listed)
    assert not [p for p in listed if not p.startswith("/usr/") and not p.endswith("/")]


def test_lintian_reports_no_error(deb):
    out = run("lintian", "--tag-display-limit", "0", str(deb), check=False)
    print(out.stdout)
    errors = [line for line in out.stdout.splitlines() if line.startswith("E:")]
    assert not errors, "\n".join(errors) + out.stderr


def test_apt_would_install_it_with_its_dependencies(deb):
    out = run("apt-get", "install", "--simulate", "--no-install-recommends", str(deb), check=False)
    assert out.returncode == 0, out.stdout + out.stderr
    assert re.search(r"^Inst lumora ", out.stdout, re.M), out.stdout


def crt_has_cet() -> bool:
    """Whether the C library's start files carry the CET property: only then
    can a program carry it (Debian 12's do not, so none of its binaries do)."""
    start = run("gcc", "-print-file-name=Scrt1.o").stdout.strip()
    return "IBT, SHSTK" in run("readelf", "-n", start).stdout


def test_the_program_is_hardened_as_debian_builds_are(deb, tmp_path):
    """hardening-check (devscripts) on the packaged program: PIE, stack
    protector, fortified functions, RELRO with immediate binding; stack-clash
    probes and CET landing pads in the code, and CET's property note where the
    C library's start files allow it."""
    run("dpkg-deb", "-x", str(deb), str(tmp_path))
    program = tmp_path / "usr/bin/lumora"
    cet = crt_has_cet()
    options = [] if cet else ["--nocfprotection"]
    # Debian 13's hardening-check also asks for branch protection, which is
    # arm64's (PAC and BTI), on every architecture; Debian 12's knows no such option.
    if "--nobranchprotection" in run("hardening-check", "--help", check=False).stdout and \
            run("dpkg", "--print-architecture").stdout.strip() != "arm64":
        options.append("--nobranchprotection")
    out = run("hardening-check", *options, str(program), check=False)
    print(out.stdout)
    assert out.returncode == 0, out.stdout + out.stderr
    found = dict(line.strip().split(": ", 1) for line in out.stdout.splitlines()[1:] if ": " in line)
    for feature in ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                    "Read-only relocations", "Immediate binding") + (("Control flow integrity",) if cet else ()):
        assert found.get(feature, "").startswith("yes"), out.stdout
    # Where the tool can tell stack-clash probes (it knows only their loop
    # form, so on Debian 12 and 13 it reads "unknown"), they must be there.
    clash = found.get("Stack clash protection", "unknown")
    assert clash.startswith(("yes", "unknown")), out.stdout
    # hardening-check knows only the probe loop; gcc probes a fixed frame
    # of a page or more with a `sub rsp,0x1000` then `or [rsp],0`.
    code = run("objdump", "-d", "--no-show-raw-insn", "-M", "intel", str(program)).stdout
    assert re.search(r"sub\s+rsp,0x1000\n.*?or\s+QWORD PTR \[rsp(\+0x[0-9a-f]+)?\],0x0", code), \
        "no stack-clash probe"
    assert code.count("endbr64") > 100, "the code has no CET landing pads"
