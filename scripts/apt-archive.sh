# Sourced by the set-up scripts: the Debian archive addresses this machine's own apt uses,
# taken from its sources (sources.list or .sources files, mirrors included), so that the
# private apt configurations work unchanged behind a mirror. A proxy set in apt's own
# configuration applies as well, since the private setups replace only the source lists.
# Sets debian_archive and debian_security_archive (empty when no security archive is listed).
apt_archive_uris() {
  local codename uri release
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  debian_archive=""
  debian_security_archive=""
  while read -r uri release; do
    case "$release" in
      "$codename" | stable) [ -n "$debian_archive" ] || debian_archive="${uri%/}" ;;
      "$codename-security" | stable-security) [ -n "$debian_security_archive" ] || debian_security_archive="${uri%/}" ;;
    esac
  done < <(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u)
  if [ -z "$debian_archive" ]; then
    echo "no Debian ${codename:-stable} archive in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d)" >&2
    return 1
  fi
}
