// The zip library (fflate.js, copied by the build beside the page from npm).
export { deflateSync } from 'fflate';
