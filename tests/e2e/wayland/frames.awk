# Reads a Wayland client's protocol log (WAYLAND_DEBUG=client on standard error) and names every
# surface destroyed while a frame callback it asked for was still unanswered. Exits 1 if there
# was any, 2 if the log shows no frame asked for at all (then it checked nothing).
# Object ids are written wl_surface@25 or, by newer libwayland, wl_surface#25.
match($0, /-> wl_surface[@#][0-9]+\.frame\(new id wl_callback[@#][0-9]+\)/) {
  split(substr($0, RSTART, RLENGTH), part, /[@#.()]/)
  # "-> wl_surface", surface, "frame", "new id wl_callback", callback
  pending[part[5]] = part[2]
  frames++
  next
}
match($0, /wl_callback[@#][0-9]+\.done\(/) {
  split(substr($0, RSTART, RLENGTH), part, /[@#.]/)
  delete pending[part[2]]
  next
}
match($0, /-> wl_surface[@#][0-9]+\.destroy\(\)/) {
  split(substr($0, RSTART, RLENGTH), part, /[@#.]/)
  for (callback in pending) {
    if (pending[callback] != part[2]) continue
    print "surface " part[2] " destroyed while its frame callback " callback " was unanswered (line " NR ")"
    unanswered++
    delete pending[callback]
  }
}
END {
  if (frames == 0) {
    print "the log shows no frame callback asked for"
    exit 2
  }
  exit unanswered > 0
}
